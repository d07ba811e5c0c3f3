# BOOT.SYS: the loader of the boot floppy.  The boot sector loads it to
# 0000:8000 and jumps here with DL = the BIOS drive; the volume's BPB is
# still at 0000:7C00.  It reads BOOT.CFG from the root directory, asks which
# label to boot, loads that label's kernel and initrd by the Linux x86 boot
# protocol (bzImage, protocol 2.02 or later) and starts the kernel.
#
# BOOT.CFG, one statement a line, keyword and value separated by blanks,
# '#' starts a comment line, unknown keywords are ignored:
#	default NAME	label booted on Enter or when the wait ends (else the first)
#	timeout N	wait N tenths of a second at the prompt (0 or none: for ever)
#	label NAME	starts a label; the lines below belong to it
#	kernel FILE	8.3 name in the root directory, case does not matter
#	initrd FILE	optional
#	append TEXT	the kernel command line
#	serial N	also use COM(N+1) (default 0: COM1), 9600 8N1, for output
#			and typing, from this line on
# At the prompt, Enter boots the default; "NAME words..." boots NAME with
# the words added to its command line.  The first key stops the wait.
# With `serial` the screen output goes to the port too and its input
# counts as typing, so the prompt also works on a serial console.
#
# Low memory:
#	07C00	boot sector (BPB)	08000	this loader (< 12 KB)
#	0B000	BOOT.CFG (< 16 KB)	10000	kernel real-mode part, heap to
#	1E000	kernel command line	1DE00, stack at 1E000
#	20000	disk buffer (64 KB)	30000	first FAT	40000	root dir
# The kernel's protected-mode part goes to 1 MB and the initrd to the top
# of memory, both through int 15h AH=87h.  FAT12 only, 512-byte sectors,
# CHS reads (int 13h AH=02); a 386 or later.

	.code16
.ifdef A20_TEST
	.set	A20_SKIP, A20_TEST
.else
	.set	A20_SKIP, 0
.endif
	.set	BPB, 0x7C00
	.set	CFG_BUF, 0xB000
	.set	CFG_MAX, 0x4000 - 1
	.set	RM_SEG, 0x1000		# kernel real-mode segment
	.set	HEAP_END, 0xE000
	.set	CMDLINE, 0xE000		# offset in RM_SEG
	.set	BUF_SEG, 0x2000
	.set	FAT_SEG, 0x3000
	.set	MIN_MEMTOP, 0x700000	# top of the memory from 1 MB: 7 MB
	.set	ROOT_SEG, 0x4000
	.set	MAX_LABELS, 16
	.set	L_NAME, 0		# label record: four string pointers
	.set	L_KERNEL, 2
	.set	L_INITRD, 4
	.set	L_APPEND, 6
	.set	L_SIZE, 8

	.section .text
	.globl	_start
_start:
	cli
	xor	%ax, %ax
	mov	%ax, %ds
	mov	%ax, %es
	mov	%ax, %ss
	mov	$0x7C00, %sp
	sti
	cld
	mov	$__bss_start, %di
	mov	$_end, %cx
	sub	%di, %cx
	rep stosb
	mov	%dl, drive
.ifdef A20_TEST
	call	a20_disable
.endif
.ifdef HOLE_TEST
	call	hole_install
.endif
	call	fs_init
	call	mem_init
	# The installer needs 8 MB; BIOSes keep up to 1 MB of it for
	# themselves (their tables at the top, shadow RAM).
	cmpl	$MIN_MEMTOP, memtop
	jb	no_memory
	mov	$cfg_name, %si
	call	name83
	call	open_file
	mov	$msg_nofile, %si
	mov	$cfg_name, %di
	jc	die
	call	read_config
	call	parse_config
	call	choose
	jmp	boot

# ---- output -------------------------------------------------------------

putc:	pusha
	mov	$0x0E, %ah
	mov	$7, %bx
	int	$0x10
	mov	com, %dx
	test	%dx, %dx
	jz	2f
	mov	%al, %bl
	add	$5, %dx
	mov	$0xFFFF, %cx
1:	in	%dx, %al		# wait for room, but not for ever
	test	$0x20, %al
	loopz	1b
	sub	$5, %dx
	mov	%bl, %al
	out	%al, %dx
2:	popa
	ret

puts:	push	%si			# SI = string; stops at NUL
1:	lodsb
	test	%al, %al
	jz	2f
	call	putc
	jmp	1b
2:	pop	%si
	ret

crlf:	mov	$'\r', %al
	call	putc
	mov	$'\n', %al
	jmp	putc

kw_serial:
	movzbw	(%si), %dx		# port number, 0 if none
	sub	$'0', %dl
	cmp	$3, %dl
	jbe	1f
	xor	%dx, %dx
1:	mov	%dx, %bx
	shl	%bx
	mov	0x400(%bx), %bx		# its base from the BIOS data area
	test	%bx, %bx
	jz	2f
	mov	$0x00E3, %ax		# 9600 baud, 8N1
	int	$0x14
	mov	%bx, com
2:	ret

# Returns a key in AL, ZF=0; ZF=1 if none is waiting.
poll_key:
	mov	$1, %ah
	int	$0x16
	jz	1f
	xor	%ah, %ah
	int	$0x16
	or	$1, %ah			# ZF=0 even for a NUL key
	ret
1:	mov	com, %dx
	test	%dx, %dx
	jz	2f
	add	$5, %dx
	in	%dx, %al
	test	$1, %al
	jz	2f
	sub	$5, %dx
	in	%dx, %al
	or	$1, %ah
	ret
2:	xor	%ax, %ax		# ZF=1
	ret

wait_key:
	sti				# the keyboard's and timer's interrupts end the hlt
	hlt
	call	poll_key
	jz	wait_key
	ret

# SI = message, DI = name to show after it or 0.  Never returns.
die:	call	crlf
	call	puts
	mov	%di, %si
	test	%si, %si
	jz	1f
	call	puts
1:	mov	$msg_reboot, %si
	call	puts
	# The BIOS's own diskette parameters again: the loader started by a
	# reboot clears the memory that holds our copy of them.
	mov	bios_dpt, %eax
	test	%eax, %eax
	jz	2f
	mov	%eax, 0x1E*4
2:	call	poll_key		# drop keys typed before the message
	jnz	2b
	call	wait_key
	int	$0x19

# ---- disk ---------------------------------------------------------------

fs_init:
	cmpb	$0x80, drive
	jae	1f
	mov	0x1E*4, %eax		# the BIOS's table, for die
	mov	%eax, bios_dpt
	push	%ds			# a copy of the diskette parameters whose
	lds	0x1E*4, %si		# last sector of a track is ours, so that
	mov	$dpt, %di		# whole-track reads end where the track does
	mov	$11, %cx
	rep movsb
	pop	%ds
	mov	BPB+0x18, %al
	mov	%al, dpt+4
	movw	$dpt, 0x1E*4
	movw	$0, 0x1E*4+2
	xor	%ax, %ax
	mov	drive, %dl
	int	$0x13
1:	movzbl	BPB+0x0D, %eax
	mov	%eax, spc
	movzwl	BPB+0x18, %eax
	mov	%eax, spt
	movzwl	BPB+0x1A, %eax
	mov	%eax, heads
	movzbw	BPB+0x10, %ax
	mulw	BPB+0x16
	add	BPB+0x0E, %ax
	movzwl	BPB+0x11, %ecx
	mov	%cx, root_ents
	add	$15, %cx
	shr	$4, %cx
	movzwl	%ax, %eax
	push	%cx
	push	%eax
	add	%ecx, %eax
	mov	%eax, data_lba
	pop	%eax			# root directory: at most 64 KB
	pop	%cx
	cmp	$128, %cx
	jbe	1f
	mov	$128, %cx
	movw	$2048, root_ents
1:	push	$ROOT_SEG
	pop	%es
	xor	%bx, %bx
	call	disk_read
	movzwl	BPB+0x0E, %eax		# first FAT: FAT12 has at most 12 sectors
	mov	BPB+0x16, %cx
	cmp	$128, %cx
	jbe	2f
	mov	$128, %cx
2:	push	$FAT_SEG
	pop	%es
	xor	%bx, %bx
	call	disk_read
	push	%ds
	pop	%es
	ret

# Read CX sectors from LBA EAX to ES:BX (which must not cross 64 KB),
# one int 13h call for each run within a track; 3 retries with a reset.
disk_read:
	pushal
1:	push	%eax
	push	%cx
	xor	%edx, %edx
	divl	spt			# EAX = track, DX = sector in track
	mov	spt, %si
	sub	%dx, %si		# SI = sectors left in this track
	cmp	%cx, %si
	jbe	2f
	mov	%cx, %si
2:	mov	%dl, %cl
	inc	%cl
	xor	%edx, %edx
	divl	heads			# EAX = cylinder, DX = head
	mov	%dl, %dh
	mov	%al, %ch
	shl	$6, %ah
	or	%ah, %cl
	mov	drive, %dl
	mov	$4, %di
3:	mov	%si, %ax
	mov	$2, %ah
	push	%bx			# some BIOSes change them on errors
	push	%cx
	push	%dx
	int	$0x13
	pop	%dx
	pop	%cx
	pop	%bx
	jnc	4f
	push	%dx
	xor	%ah, %ah
	int	$0x13
	pop	%dx
	dec	%di
	jnz	3b
	mov	$msg_disk, %si
	xor	%di, %di
	jmp	die
4:	pop	%cx
	pop	%eax
	movzwl	%si, %edx
	add	%edx, %eax
	sub	%si, %cx
	shl	$9, %si
	add	%si, %bx
	test	%cx, %cx
	jnz	1b
	popal
	ret

# Next cluster of AX in the FAT12 chain, to AX.
fat_next:
	push	%bx
	push	%fs
	push	$FAT_SEG
	pop	%fs
	mov	%ax, %bx
	shr	%bx
	add	%ax, %bx
	test	$1, %al
	mov	%fs:(%bx), %ax
	jz	1f
	shr	$4, %ax
1:	and	$0x0FFF, %ax
	pop	%fs
	pop	%bx
	ret

# Look up the 8.3 name in name_buf in the root directory.  CF=1 if absent;
# else opens it for read_chunk and returns its size in EAX.
open_file:
	pusha
	push	$ROOT_SEG
	pop	%es
	xor	%di, %di
	mov	root_ents, %dx
1:	cmpb	$0, %es:(%di)
	je	3f
	testb	$0x18, %es:11(%di)	# neither a directory nor the label
	jnz	2f
	mov	$name_buf, %si
	mov	$11, %cx
	push	%di
	repe cmpsb
	pop	%di
	je	4f
2:	add	$32, %di
	dec	%dx
	jnz	1b
3:	push	%ds
	pop	%es
	popa
	stc
	ret
4:	mov	%es:26(%di), %ax
	mov	%ax, f_clus
	movw	$0, f_sec
	mov	%es:28(%di), %eax
	mov	%eax, f_left
	mov	%eax, f_size
	push	%ds
	pop	%es
	popa
	mov	f_size, %eax
	clc
	ret

# Read the next run of the open file into BUF_SEG:0: consecutive sectors,
# at most 64 KB, following the FAT chain.  ECX = bytes read, 0 at the end.
read_chunk:
	xor	%ecx, %ecx
	cmp	%ecx, f_left
	jne	1f
	ret
1:	pushal
	mov	f_clus, %ax
	cmp	$2, %ax
	jb	bad_chain
	cmp	$0x0FF7, %ax
	jae	bad_chain
	movzwl	%ax, %eax
	sub	$2, %eax
	mull	spc
	add	data_lba, %eax
	movzwl	f_sec, %edx
	add	%edx, %eax		# EAX = first sector of the run
	xor	%cx, %cx		# CX = sectors in the run
2:	inc	%cx
	movzwl	%cx, %edx
	shl	$9, %edx
	cmp	f_left, %edx
	jae	5f			# the file ends in this run
	incw	f_sec
	mov	f_sec, %dx
	cmp	spc, %dx
	jb	3f
	movw	$0, f_sec
	mov	f_clus, %bx
	push	%ax
	mov	%bx, %ax
	call	fat_next
	mov	%ax, f_clus
	pop	%ax
	inc	%bx
	cmp	%bx, f_clus
	jne	5f			# the next cluster is elsewhere
3:	cmp	$128, %cx
	jb	2b
5:	push	$BUF_SEG
	pop	%es
	xor	%bx, %bx
	call	disk_read
	push	%ds
	pop	%es
	movzwl	%cx, %ecx
	shl	$9, %ecx
	mov	f_left, %eax
	cmp	%eax, %ecx
	jbe	6f
	mov	%eax, %ecx
6:	sub	%ecx, f_left
	mov	%ecx, chunk
	popal
	mov	chunk, %ecx
	ret
bad_chain:
	mov	$msg_chain, %si
	xor	%di, %di
	jmp	die

# Copy ECX bytes from linear ESI to linear EDI above 1 MB (int 15h AH=87h).
move_high:
	pushal
	push	%es
	push	%ds
	pop	%es
	mov	$gdt+0x10, %bx
	mov	%esi, %eax
	call	set_desc
	mov	$gdt+0x18, %bx
	mov	%edi, %eax
	call	set_desc
	inc	%ecx
	shr	%ecx			# words
	mov	$gdt, %si
	mov	$0x87, %ah
	int	$0x15
	pop	%es
	jc	1f
	popal
	ret
1:	mov	$msg_move, %si
	xor	%di, %di
	jmp	die
set_desc:
	movw	$0xFFFF, (%bx)
	mov	%eax, 2(%bx)
	movb	$0x93, 5(%bx)
	shr	$24, %eax
	mov	%al, 7(%bx)
	ret

# memtop: the top of the RAM that starts below 1 MB and goes on above it;
# hightop: the top of the RAM from 16 MB on, which many boards leave apart
# from it by a hole at 15-16 MB (0 if none).  E820, else E801, else 88h.
mem_init:
	xor	%ebx, %ebx
	movw	$128, e820_left		# a BIOS whose list never ends
1:	mov	$e820, %di
	movl	$1, 20(%di)
	mov	$0xE820, %eax
	mov	$0x534D4150, %edx	# "SMAP"
	mov	$24, %ecx
	int	$0x15
	jc	3f
	cmp	$0x534D4150, %eax
	jne	3f
	cmpl	$1, 16(%di)		# usable RAM
	jne	2f
	mov	(%di), %eax
	cmpl	$0, 4(%di)
	jne	2f
	cmp	$0x1000000, %eax
	jne	8f
	call	e820_high
	jmp	2f
8:	cmp	$0x100000, %eax
	ja	2f
	add	8(%di), %eax
	jc	4f
	cmpl	$0, 12(%di)
	jne	4f
	cmp	memtop, %eax
	jbe	2f
	mov	%eax, memtop
2:	decw	e820_left
	jz	3f
	test	%ebx, %ebx
	jnz	1b
3:	cmpl	$0x100000, memtop
	ja	9f
	mov	$0xE801, %ax
	xor	%bx, %bx
	xor	%cx, %cx
	xor	%dx, %dx
	int	$0x15
	jc	6f
	test	%ax, %ax		# some BIOSes answer in CX, DX
	jnz	5f
	mov	%cx, %ax
	mov	%dx, %bx
5:	cmp	$0x3C00, %ax		# more than 15 MB between 1 and 16 MB:
	ja	6f			# a wrong answer, ask 88h
	movzwl	%bx, %ebx		# 64 KB blocks from 16 MB on
	test	%ebx, %ebx
	jz	7f
	cmp	$0xFF00, %bx		# 4 GB or more
	jb	8f
	mov	$0xFEFF, %bx
8:	shl	$16, %ebx
	add	$0x1000000, %ebx
	mov	%ebx, hightop
	jmp	7f
4:	movl	$0xFFFFF000, memtop
9:	ret
6:	mov	$0x88, %ah
	int	$0x15
	jnc	7f
	xor	%ax, %ax		# no answer: 1 MB, refused
7:	movzwl	%ax, %eax
	shl	$10, %eax
	add	$0x100000, %eax
	mov	%eax, memtop
	ret

# The E820 entry at DI starts at 16 MB: its end to hightop.
e820_high:
	add	8(%di), %eax
	jc	1f
	cmpl	$0, 12(%di)
	je	2f
1:	mov	$0xFFFFF000, %eax
2:	mov	%eax, hightop
	ret

# ---- configuration ------------------------------------------------------

# Text to CFG_BUF, NUL-terminated.
read_config:
	mov	$CFG_BUF, %di
1:	call	read_chunk
	jecxz	3f
	mov	$CFG_BUF+CFG_MAX, %eax
	sub	%di, %ax
	cmp	%eax, %ecx
	jbe	2f
	mov	%eax, %ecx
2:	push	%ds
	push	$BUF_SEG
	pop	%ds
	xor	%si, %si
	rep movsb
	pop	%ds
	jmp	1b
3:	movb	$0, (%di)
	ret

parse_config:
	mov	$CFG_BUF, %si
next_line:
	mov	%si, %bx		# BX = line
1:	lodsb
	test	%al, %al
	jz	2f
	cmp	$'\n', %al
	jne	1b
	movb	$0, -1(%si)
	jmp	3f
2:	dec	%si			# SI = next line, or the final NUL
3:	mov	%si, %di		# cut trailing blanks and CR
4:	dec	%di
	cmp	%bx, %di
	jb	5f
	cmpb	$' ', (%di)
	ja	5f
	movb	$0, (%di)
	jmp	4b
5:	push	%si
	mov	%bx, %si
	call	skip_blanks
	mov	%si, %bx		# BX = keyword
	cmpb	$'#', (%bx)
	je	9f
	call	skip_word
	cmpb	$0, (%si)
	je	6f
	movb	$0, (%si)
	inc	%si
	call	skip_blanks		# SI = value
6:	mov	$keywords, %di
	xor	%dx, %dx
7:	cmpb	$0, (%di)
	je	9f			# unknown keyword
	push	%si
	mov	%bx, %si
	call	strieq
	pop	%si
	je	8f
	mov	%di, %ax		# past this keyword
	xchg	%ax, %si
	push	%ax
	call	skip_word
	inc	%si
	mov	%si, %di
	pop	%si
	add	$2, %dx
	jmp	7b
8:	mov	%dx, %bx
	call	*handlers(%bx)
9:	pop	%si
	cmpb	$0, (%si)
	jne	next_line
	ret

kw_default:
	mov	%si, default_name
	ret
kw_timeout:
	xor	%eax, %eax
1:	movzbl	(%si), %ecx
	sub	$'0', %cl
	cmp	$9, %cl
	ja	2f
	imul	$10, %eax
	add	%ecx, %eax
	inc	%si
	jmp	1b
2:	imul	$182, %eax		# tenths to 18.2 Hz ticks
	xor	%edx, %edx
	mov	$100, %ecx
	div	%ecx
	mov	%eax, timeout
	ret
kw_label:
	mov	nlabels, %bx
	cmp	$MAX_LABELS, %bx
	jae	1f
	incw	nlabels
	shl	$3, %bx
	add	$labels, %bx
	mov	%si, L_NAME(%bx)
	movw	$empty, L_APPEND(%bx)
	mov	%bx, cur_label
	ret
1:	movw	$0, cur_label		# one too many: ignore its lines
	ret
kw_kernel:
	mov	$L_KERNEL, %bx
	jmp	set_field
kw_initrd:
	mov	$L_INITRD, %bx
	jmp	set_field
kw_append:
	mov	$L_APPEND, %bx
set_field:
	mov	cur_label, %di		# lines before the first label are ignored
	test	%di, %di
	jz	1f
	mov	%si, (%bx,%di)
1:	ret

skip_blanks:
	cmpb	$' ', (%si)
	je	1f
	cmpb	$'\t', (%si)
	jne	2f
1:	inc	%si
	jmp	skip_blanks
2:	ret

skip_word:
	cmpb	$' ', (%si)
	jbe	1f
	inc	%si
	jmp	skip_word
1:	ret

# ZF=1 if the NUL-terminated strings at SI and DI are equal but for case.
strieq:
	push	%si
	push	%di
1:	lodsb
	call	upcase
	mov	%al, %ah
	mov	(%di), %al
	inc	%di
	call	upcase
	cmp	%al, %ah
	jne	2f
	test	%al, %al
	jnz	1b
2:	pop	%di
	pop	%si
	ret

upcase:	cmp	$'a', %al
	jb	1f
	cmp	$'z', %al
	ja	1f
	sub	$0x20, %al
1:	ret

# SI = file name as written in BOOT.CFG; fills name_buf with its 8.3 form.
name83:
	pusha
	mov	$name_buf, %di
	mov	$11, %cx
	mov	$' ', %al
	rep stosb
	mov	$name_buf, %di
	mov	$8, %cx
	call	1f
	cmpb	$'.', (%si)
	jne	4f
	inc	%si
	mov	$name_buf+8, %di
	mov	$3, %cx
	call	1f
4:	popa
	ret
1:	lodsb				# copy up to CX name characters
	cmp	$' ', %al
	jbe	3f
	cmp	$'.', %al
	je	3f
	jcxz	1b			# too long: ignore the rest
	call	upcase
	stosb
	dec	%cx
	jmp	1b
3:	dec	%si
	ret

# ---- the prompt ---------------------------------------------------------

# Returns BX = the label to boot, SI = words typed after its name.
choose:
	mov	nlabels, %cx
	mov	$msg_nolabel, %si
	xor	%di, %di
	test	%cx, %cx
	jz	die
	mov	$labels, %bx		# the default: named, else the first
	mov	default_name, %di
	test	%di, %di
	jz	2f
1:	mov	L_NAME(%bx), %si
	call	strieq
	je	2f
	add	$L_SIZE, %bx
	loop	1b
	mov	$labels, %bx
2:	mov	%bx, default_label

prompt:
	call	crlf
	mov	$'[', %al
	mov	$labels, %bx
	mov	nlabels, %cx
1:	call	putc
	mov	L_NAME(%bx), %si
	call	puts
	mov	$' ', %al
	add	$L_SIZE, %bx
	loop	1b
	mov	$msg_prompt, %si
	call	puts
	mov	$line, %di
	mov	0x46C, %eax		# BIOS ticks at 18.2 Hz
	mov	%eax, last_tick
read_key:
	call	poll_key
	jnz	got_key
	mov	timeout, %eax
	test	%eax, %eax
	jz	2f
	mov	0x46C, %edx
	mov	%edx, %ecx
	xchg	%edx, last_tick
	sub	%edx, %ecx
	cmp	$100, %ecx		# the count restarts at midnight
	jbe	1f
	mov	$1, %ecx
1:	sub	%ecx, %eax
	jbe	timed_out
	mov	%eax, timeout
2:	sti
	hlt
	jmp	read_key
timed_out:
	call	crlf
	mov	default_label, %bx
	mov	$empty, %si
	ret
got_key:
	movl	$0, timeout
	cmp	$'\r', %al
	je	enter
	cmp	$8, %al
	je	1f
	cmp	$0x7F, %al
	je	1f
	cmp	$' ', %al
	jb	read_key
	ja	3f
	cmp	$line, %di		# no leading blanks
	je	read_key
3:	cmp	$line+255, %di
	jae	read_key
	stosb
	call	putc
	jmp	read_key
1:	cmp	$line, %di
	je	read_key
	dec	%di
	mov	$msg_rubout, %si
	call	puts
	jmp	read_key
enter:
	movb	$0, (%di)
	call	crlf
	mov	$line, %si
	mov	default_label, %bx
	cmpb	$0, (%si)
	je	4f
	call	skip_word
	cmpb	$0, (%si)
	je	1f
	movb	$0, (%si)
	inc	%si
	call	skip_blanks
1:	mov	$line, %di		# DI = name typed, SI = the rest
	mov	$labels, %bx
	mov	nlabels, %cx
2:	push	%si
	mov	L_NAME(%bx), %si
	call	strieq
	pop	%si
	je	4f
	add	$L_SIZE, %bx
	loop	2b
	mov	$msg_nosuch, %si
	call	puts
	mov	%di, %si
	call	puts
	jmp	prompt
4:	ret

# ---- loading and starting the kernel ------------------------------------

# BX = label, SI = extra command line words.
boot:
	mov	%si, extra
	mov	%bx, cur_label
	mov	L_KERNEL(%bx), %si
	test	%si, %si
	jnz	1f
	mov	$msg_nokernel, %si
	mov	L_NAME(%bx), %di
	jmp	die
1:	call	load_kernel
	mov	cur_label, %bx
	mov	L_INITRD(%bx), %si
	test	%si, %si
	jz	2f
	call	load_initrd
2:	call	set_cmdline
	push	$RM_SEG
	pop	%es
	movw	$0xFFFF, %es:0x1FA	# vid_mode: normal
	movb	$0xFF, %es:0x210	# type_of_loader: unregistered
	orb	$0x80, %es:0x211	# CAN_USE_HEAP
	movw	$HEAP_END-0x200, %es:0x224
	movl	$RM_SEG*16+CMDLINE, %es:0x228
	mov	initrd_addr, %eax
	mov	%eax, %es:0x218
	mov	initrd_size, %eax
	mov	%eax, %es:0x21C
	call	a20_enable
	cmpb	$0x80, drive		# the floppy motor stays on otherwise
	jae	3f
	mov	$0x3F2, %dx
	mov	$0x0C, %al
	out	%al, %dx
3:	cli
	mov	$RM_SEG, %ax
	mov	%ax, %ds
	mov	%ax, %es
	mov	%ax, %fs
	mov	%ax, %gs
	mov	%ax, %ss
	mov	$HEAP_END, %sp
	ljmp	$RM_SEG+0x20, $0

# Open the file named at SI or die; shows "Loading NAME".
open_or_die:
	call	name83
	call	open_file
	jnc	1f
	mov	%si, %di
	mov	$msg_nofile, %si
	jmp	die
1:	push	%si
	mov	$msg_loading, %si
	call	puts
	pop	%si
	jmp	puts

load_kernel:
	call	open_or_die
	movl	$0x100000, high_dst
	xor	%di, %di		# DI = bytes of the real-mode part so far
	xor	%edx, %edx		# EDX = its size, 0 until known
1:	call	read_chunk
	test	%ecx, %ecx
	jz	4f
	mov	$'.', %al
	call	putc
	xor	%si, %si		# SI = offset in the chunk
	test	%edx, %edx
	jnz	2f
	push	%ds
	push	$BUF_SEG
	pop	%ds
	movzbl	0x1F1, %edx		# setup_sects, 0 meaning 4
	pop	%ds
	test	%dl, %dl
	jnz	5f
	mov	$4, %dl
5:	inc	%edx
	shl	$9, %edx
	cmp	$0x8000, %edx
	ja	bad_kernel
2:	mov	%edx, %eax		# real-mode part still to copy
	sub	%di, %ax
	jz	3f
	cmp	%eax, %ecx
	jae	6f
	mov	%ecx, %eax
6:	push	%ecx
	push	%ds
	push	$RM_SEG
	pop	%es
	mov	%ax, %cx
	push	$BUF_SEG
	pop	%ds
	rep movsb
	pop	%ds
	push	%ds
	pop	%es
	pop	%ecx
	movzwl	%ax, %eax
	sub	%eax, %ecx
	cmp	%dx, %di
	jne	3f
	call	check_header
3:	test	%ecx, %ecx
	jz	1b
	push	%esi
	push	%edi
	movzwl	%si, %esi
	add	$BUF_SEG*16, %esi
	mov	high_dst, %edi
	call	move_high
	add	%ecx, high_dst
	pop	%edi
	pop	%esi
	jmp	1b
4:	call	crlf
	test	%edx, %edx
	jz	bad_kernel
	cmp	%dx, %di
	jne	bad_kernel
	mov	high_dst, %eax		# end of the kernel's memory
	push	$RM_SEG
	pop	%es
	cmpw	$0x20A, %es:0x206
	jb	7f
	mov	%es:0x258, %ecx		# pref_address + init_size
	cmp	$0x100000, %ecx
	jae	8f
	mov	$0x100000, %ecx
8:	mov	%ecx, kernel_run
	add	%es:0x260, %ecx
	cmp	%ecx, %eax
	jae	7f
	mov	%ecx, %eax
7:	push	%ds
	pop	%es
	mov	%eax, kernel_end
	cmp	memtop, %eax
	jbe	9f
	# A kernel that runs from 16 MB on may run above a hole at 15-16 MB,
	# its compressed part loaded below it.
	cmp	hightop, %eax
	ja	no_memory
	cmpl	$0x1000000, kernel_run
	jb	no_memory
	mov	high_dst, %eax
	cmp	memtop, %eax
	ja	no_memory
9:	ret

check_header:
	push	%es
	push	$RM_SEG
	pop	%es
	cmpl	$0x53726448, %es:0x202	# "HdrS"
	jne	bad_kernel
	cmpw	$0x202, %es:0x206
	jb	bad_kernel
	testb	$1, %es:0x211		# LOADED_HIGH: a bzImage
	jz	bad_kernel
	pop	%es
	ret
bad_kernel:
	mov	$msg_badkernel, %si
	xor	%di, %di
	jmp	die
no_memory:
	mov	$msg_memory, %si
	xor	%di, %di
	jmp	die

# Initrd at SI: as high as memory and initrd_addr_max allow, 4 KB aligned;
# above a hole at 15-16 MB if it fits there.
load_initrd:
	call	open_or_die
	mov	f_size, %eax
	mov	%eax, initrd_size
	mov	hightop, %ecx
	call	initrd_place
	jb	1f
	cmp	$0x1000000, %ecx
	jae	2f
1:	mov	memtop, %ecx
	call	initrd_place
	jb	no_memory
2:	mov	%ecx, initrd_addr
	mov	%ecx, %edi
3:	call	read_chunk
	jecxz	4f
	mov	$'.', %al
	call	putc
	mov	$BUF_SEG*16, %esi
	call	move_high
	add	%ecx, %edi
	jmp	3b
4:	jmp	crlf

# ECX = the top of a RAM range, EAX = the initrd's size: ECX = its address
# there, CF if it does not fit above the kernel.
initrd_place:
	push	%edx
	push	%es
	push	$RM_SEG
	pop	%es
	mov	$0x37FFFFFF, %edx
	cmpw	$0x203, %es:0x206
	jb	1f
	mov	%es:0x22C, %edx
1:	pop	%es
	inc	%edx
	jz	2f			# no limit below 4 GB
	cmp	%edx, %ecx
	jbe	2f
	mov	%edx, %ecx
2:	sub	%eax, %ecx
	jb	3f
	and	$0xFFFFF000, %ecx
	cmp	kernel_end, %ecx
3:	pop	%edx
	ret

# append text, a blank and the words typed, cut to the kernel's limit.
set_cmdline:
	push	$RM_SEG
	pop	%es
	mov	$255, %cx
	cmpw	$0x206, %es:0x206
	jb	1f
	mov	$2047, %ecx		# the room we have, or cmdline_size
	cmpl	%ecx, %es:0x238
	jae	1f
	mov	%es:0x238, %cx
1:	mov	$CMDLINE, %di
	mov	cur_label, %bx
	mov	L_APPEND(%bx), %si
	call	2f
	mov	extra, %si
	cmpb	$0, (%si)
	je	4f
	mov	$' ', %al
	jcxz	4f
	stosb
	dec	%cx
	call	2f
4:	movb	$0, %es:(%di)
	push	%ds
	pop	%es
	ret
2:	jcxz	3f			# copy SI while CX lasts
	lodsb
	test	%al, %al
	jz	3f
	stosb
	dec	%cx
	jmp	2b
3:	ret

# ---- A20 ----------------------------------------------------------------

# ZF=0 if A20 is on: does 1 MB + x still alias x?  Writes low memory only.
a20_test:
	push	%ds
	push	%es
	push	%cx
	xor	%ax, %ax
	mov	%ax, %ds
	dec	%ax
	mov	%ax, %es
	mov	$16, %cx
1:	mov	a20_probe, %ax
	cmp	%es:a20_probe+0x10, %ax
	jne	2f
	incw	a20_probe
	out	%al, $0x80		# a short delay
	loop	1b
	cmp	%ax, %ax
2:	pop	%cx
	pop	%es
	pop	%ds
	ret

# ZF=0 once A20 is on, after up to 64K tests.
a20_wait:
	xor	%cx, %cx
1:	call	a20_test
	jnz	2f
	loop	1b
2:	ret

kbc_wait:
	push	%cx
	xor	%cx, %cx
1:	in	$0x64, %al
	cmp	$0xFF, %al		# no controller
	je	2f
	test	$2, %al
	loopnz	1b
2:	pop	%cx
	ret

# BIOS first, then the keyboard controller, then the fast gate at port 92h.
a20_enable:
	call	a20_test
	jnz	9f
.if !(A20_SKIP & 1)
	mov	$0x2401, %ax
	int	$0x15
	call	a20_wait
	jnz	9f
.endif
.if !(A20_SKIP & 2)
	call	kbc_wait
	mov	$0xD1, %al
	out	%al, $0x64
	call	kbc_wait
	mov	$0xDF, %al
	out	%al, $0x60
	call	kbc_wait
	call	a20_wait
	jnz	9f
.endif
	in	$0x92, %al
	test	$2, %al
	jnz	1f
	or	$2, %al
	and	$0xFE, %al		# bit 0 would reset the machine
	out	%al, $0x92
1:	call	a20_wait
	jnz	9f
	mov	$msg_a20, %si
	xor	%di, %di
	jmp	die
9:	ret

# The boot test assembles this with A20_TEST = methods to skip (1: BIOS,
# 2: keyboard controller): both gates closed at the start, "A20 off" shown.
.ifdef A20_TEST
a20_disable:
	in	$0x92, %al
	and	$0xFC, %al
	out	%al, $0x92
	call	kbc_wait
	mov	$0xD1, %al
	out	%al, $0x64
	call	kbc_wait
	mov	$0xDD, %al
	out	%al, $0x60
	call	kbc_wait
	xor	%cx, %cx
1:	call	a20_test
	loopnz	1b
	jnz	2f
	mov	$msg_a20off, %si
	call	puts
2:	ret
msg_a20off:	.asciz	"A20 off\r\n"
.endif

# ---- data ---------------------------------------------------------------

	.section .data
cfg_name:	.asciz	"BOOT.CFG"
keywords:	.asciz	"default", "timeout", "label", "kernel", "initrd", "append", "serial"
		.byte	0
handlers:	.word	kw_default, kw_timeout, kw_label, kw_kernel, kw_initrd, kw_append, kw_serial
msg_prompt:	.asciz	"] boot: "
msg_rubout:	.asciz	"\b \b"
msg_loading:	.asciz	"Loading "
msg_nosuch:	.asciz	"No such label: "
msg_nofile:	.asciz	"File not found: "
msg_nokernel:	.asciz	"No kernel line for label "
msg_nolabel:	.asciz	"No label in BOOT.CFG"
msg_disk:	.asciz	"Disk read error"
msg_chain:	.asciz	"Broken FAT chain"

.ifdef HOLE_TEST
# A BIOS whose memory map has a hole at 15-16 MB, for the boot test: int
# 15h E820 and E801 answered from a table of a machine of HOLE_TEST MB
# (its last MB left to the BIOS's own tables), the rest passed on.  It
# stays in place for the kernel's own look at the map.
hole_install:
	mov	0x15*4, %eax
	mov	%eax, hole_next
	movw	$hole_int15, 0x15*4
	movw	$0, 0x15*4+2
	ret
hole_int15:
	cmp	$0xE820, %eax
	je	1f
	cmp	$0xE801, %ax
	je	3f
	ljmp	*%cs:hole_next
1:	cmp	$HOLE_ENTRIES, %ebx
	jae	hole_fail
	push	%ds
	push	%cs
	pop	%ds
	push	%si
	push	%di
	imul	$20, %bx, %si
	add	$hole_map, %si
	mov	$20, %ecx
	cld
	rep movsb
	pop	%di
	pop	%si
	pop	%ds
	inc	%ebx
	cmp	$HOLE_ENTRIES, %ebx
	jb	2f
	xor	%ebx, %ebx
2:	mov	$0x534D4150, %eax
	mov	$20, %ecx
	jmp	hole_ok
3:	mov	$0x3800, %ax		# 14 MB from 1 MB, blocks from 16 MB
	mov	$(HOLE_TEST - 17) * 16, %bx
	mov	%ax, %cx
	mov	%bx, %dx
hole_ok:
	push	%bp
	mov	%sp, %bp
	andw	$0xFFFE, 6(%bp)		# CF of the caller's flags
	pop	%bp
	iret
hole_fail:
	push	%bp
	mov	%sp, %bp
	orw	$1, 6(%bp)
	pop	%bp
	iret
hole_next:	.long	0
		.align	4
hole_map:	.quad	0, 0x9FC00
		.long	1
		.quad	0x9FC00, 0x400
		.long	2
		.quad	0xF0000, 0x10000
		.long	2
		.quad	0x100000, 0xE00000
		.long	1
		.quad	0x1000000, (HOLE_TEST - 17) << 20
		.long	1
	.set	HOLE_ENTRIES, (. - hole_map) / 20
.endif

msg_move:	.asciz	"Extended memory copy failed"
msg_badkernel:	.asciz	"Not a bzImage kernel with boot protocol 2.02 or later"
msg_memory:	.asciz	"Not enough memory: 8 MB needed"
msg_a20:	.asciz	"A20 gate not responding"
msg_reboot:	.asciz	"\r\nPress a key to reboot.\r\n"
empty:		.byte	0

	.section .bss
drive:		.byte	0
		.align	4
spc:		.long	0
spt:		.long	0
heads:		.long	0
data_lba:	.long	0
memtop:		.long	0
hightop:	.long	0
kernel_run:	.long	0
e820_left:	.word	0
bios_dpt:	.long	0
f_size:		.long	0
f_left:		.long	0
chunk:		.long	0
timeout:	.long	0
high_dst:	.long	0
kernel_end:	.long	0
initrd_addr:	.long	0
initrd_size:	.long	0
e820:		.space	24
gdt:		.space	48
dpt:		.space	12
root_ents:	.word	0
f_clus:		.word	0
f_sec:		.word	0
com:		.word	0
a20_probe:	.word	0
		.align	4
last_tick:	.long	0
nlabels:	.word	0
cur_label:	.word	0
default_name:	.word	0
default_label:	.word	0
extra:		.word	0
labels:		.space	MAX_LABELS * L_SIZE
name_buf:	.space	11
line:		.space	256
