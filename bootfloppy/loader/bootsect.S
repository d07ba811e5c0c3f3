# Boot sector of the boot floppy: finds BOOT.SYS in the root directory of
# this FAT12 volume, loads it to 0000:8000 following its FAT chain and jumps
# to it with DL = the BIOS drive number.
#
# Everything about the volume comes from the BPB below, which `install`
# replaces with the one of the target image: sectors per track, heads,
# sectors per cluster, FAT size and root entries are never constants here.
#
# Memory: stack below 0x7C00, root directory at 0x0500, whole first FAT at
# 0x1000:0000, loader at 0x0000:8000 (at most 32 KB).
# Needs a 386 (FS), as does the kernel it leads to.

	.code16
	.section .text
	.globl	_start
_start:
	jmp	main
	nop
oem:		.ascii	"TARVOLIN"
bytes_per_sec:	.word	512
sec_per_clus:	.byte	1
reserved:	.word	1
nfats:		.byte	2
root_ents:	.word	224
total_secs:	.word	2880
media:		.byte	0xF0
fat_secs:	.word	9
sec_per_trk:	.word	18
heads:		.word	2
hidden:		.long	0
total_secs32:	.long	0
drive:		.byte	0
		.byte	0
ext_sig:	.byte	0x29
serial:		.long	0x1F2E3D4C
label:		.ascii	"NO NAME    "
fs_type:	.ascii	"FAT12   "

	.set	ROOT_BUF, 0x0500
	.set	FAT_SEG, 0x1000
	.set	LOADER, 0x8000
	.set	LOADER_END, 0x10000

main:
	cli
	xor	%ax, %ax
	mov	%ax, %ds
	mov	%ax, %es
	mov	%ax, %ss
	mov	$0x7C00, %sp
	ljmp	$0, $1f			# some BIOSes enter at 07C0:0000
1:	sti
	cld
	mov	%dl, drive

	# root directory: after the reserved sectors and the FATs
	mov	nfats, %al
	cbw
	mulw	fat_secs
	add	reserved, %ax
	mov	%ax, %bp		# BP = first root sector
	mov	root_ents, %cx
	add	$15, %cx
	shr	$4, %cx			# CX = root sectors (16 entries each)
	push	%cx
	mov	$ROOT_BUF, %bx
	call	read_secs
	pop	%cx
	add	%cx, %bp		# BP = first data sector

	mov	root_ents, %dx
	mov	$ROOT_BUF, %di
find:	cmpb	$0, (%di)
	je	not_found
	mov	$loader_name, %si
	mov	$11, %cx
	push	%di
	repe cmpsb
	pop	%di
	je	found
	add	$32, %di
	dec	%dx
	jnz	find
not_found:
	mov	$msg_missing, %si
	jmp	fail

found:	push	26(%di)			# first cluster
	mov	reserved, %ax
	mov	fat_secs, %cx
	push	$FAT_SEG
	pop	%es
	xor	%bx, %bx
	call	read_secs
	push	%ds
	pop	%es
	mov	$LOADER, %bx
	push	$FAT_SEG
	pop	%fs
	pop	%si			# SI = cluster

next_clus:
	lea	-2(%si), %ax
	movzbw	sec_per_clus, %cx
	mul	%cx
	add	%bp, %ax
	call	read_secs
	mov	%si, %di		# next = FAT[si * 3 / 2], 12 bits
	shr	%di
	add	%si, %di
	mov	%fs:(%di), %ax
	test	$1, %si
	jz	1f
	shr	$4, %ax
1:	and	$0x0FFF, %ax
	mov	%ax, %si
	cmp	$0x0FF8, %ax
	jae	start_loader
	cmp	$2, %ax
	jb	disk_error		# free or reserved: a broken chain
	test	%bx, %bx
	jnz	next_clus		# past 0xFFFF: the loader is too big
	jmp	disk_error

start_loader:
	mov	drive, %dl
	ljmp	$0, $LOADER

# Read CX sectors from LBA AX to ES:BX, one at a time; BX advances.
read_secs:
	pusha
	xor	%dx, %dx
	divw	sec_per_trk
	mov	%dl, %cl
	inc	%cx			# CL = sector (1-based)
	xor	%dx, %dx
	divw	heads			# AX = cylinder, DX = head
	mov	%dl, %dh
	mov	%al, %ch
	shl	$6, %ah
	or	%ah, %cl
	mov	drive, %dl
	mov	$4, %di			# first try and 3 retries
1:	pusha				# a BIOS may change registers on an
	mov	$0x0201, %ax		# error: each try starts from ours
	int	$0x13
	popa				# (flags kept)
	jnc	2f
	pusha
	xor	%ah, %ah		# reset the drive, try again
	int	$0x13
	popa
	dec	%di
	jnz	1b
disk_error:
	mov	$msg_disk, %si
fail:	lodsb
	test	%al, %al
	jz	3f
	mov	$0x0E, %ah
	mov	$7, %bx
	int	$0x10
	jmp	fail
3:	xor	%ax, %ax
	int	$0x16
	int	$0x19
2:	popa
	inc	%ax
	add	$512, %bx
	loop	read_secs
	ret

loader_name:	.ascii	"BOOT    SYS"
msg_missing:	.asciz	"\r\nNo BOOT.SYS"
msg_disk:	.asciz	"\r\nDisk error"

	.org	510
	.word	0xAA55
