# /init of the boot test's initramfs (i386, static, no libc): mounts /proc,
# prints a known line and the kernel command line to the console, and
# restarts the machine (QEMU runs with -no-reboot, so it exits).
	.set	SYS_read, 3
	.set	SYS_write, 4
	.set	SYS_open, 5
	.set	SYS_mount, 21
	.set	SYS_reboot, 88

	.text
	.globl	_start
_start:
	mov	$SYS_mount, %eax
	mov	$proc, %ebx
	mov	$proc_dir, %ecx
	mov	$proc, %edx
	xor	%esi, %esi
	xor	%edi, %edi
	int	$0x80
	mov	$reached, %ecx
	mov	$reached_len, %edx
	call	write
	mov	$SYS_open, %eax
	mov	$cmdline, %ebx
	xor	%ecx, %ecx
	int	$0x80
	mov	%eax, %ebx
	mov	$SYS_read, %eax
	mov	$buf, %ecx
	mov	$4096, %edx
	int	$0x80
	push	%eax
	mov	$prefix, %ecx
	mov	$prefix_len, %edx
	call	write
	pop	%edx
	test	%edx, %edx
	jle	1f
	mov	$buf, %ecx
	call	write
1:	mov	$SYS_reboot, %eax
	mov	$0xfee1dead, %ebx
	mov	$672274793, %ecx
	mov	$0x01234567, %edx	# LINUX_REBOOT_CMD_RESTART
	int	$0x80
2:	jmp	2b

write:	mov	$SYS_write, %eax
	mov	$1, %ebx
	int	$0x80
	ret

	.data
proc:		.asciz	"proc"
proc_dir:	.asciz	"/proc"
cmdline:	.asciz	"/proc/cmdline"
reached:	.ascii	"loader-test: init reached\n"
	.set	reached_len, . - reached
prefix:		.ascii	"loader-test: cmdline: "
	.set	prefix_len, . - prefix
	.bss
buf:		.space	4096
