# /init of the boot test's RAM disk: mounts devtmpfs, takes the console,
# tries each device, file system and call that the installer relies on, prints
# one line "boot-test: NAME=y|n ...", then reboots (QEMU -no-reboot exits).
# i386 Linux system calls, no library.

        .macro  sys nr, a=0, b=0, c=0, d=0
        mov     $\nr, %eax
        mov     $\a, %ebx
        mov     $\b, %ecx
        mov     $\c, %edx
        mov     $\d, %esi
        int     $0x80
        .endm

        # Runs a system call and notes NAME=y when it succeeded.
        .macro  check name, nr, a=0, b=0, c=0, d=0
        .pushsection .rodata
9:      .asciz  " \name="
        .popsection
        sys     \nr, \a, \b, \c, \d
        mov     $9b, %esi
        call    note
        .endm

        .equ    SYS_exit, 1
        .equ    SYS_write, 4
        .equ    SYS_open, 5
        .equ    SYS_sync, 36
        .equ    SYS_mount, 21
        .equ    SYS_alarm, 27
        .equ    SYS_dup2, 63
        .equ    SYS_reboot, 88
        .equ    SYS_getrandom, 355
        .equ    O_RDWR, 2
        .equ    O_NOCTTY, 0400
        .equ    O_NONBLOCK, 04000
        .equ    MS_RDONLY, 1

        .text
        .globl  _start
_start:
        check   devtmpfs, SYS_mount, none, dev, devtmpfs
        sys     SYS_open, console, O_RDWR|O_NOCTTY
        mov     %eax, %ebx
        mov     $1, %ecx
        mov     $SYS_dup2, %eax
        int     $0x80
        check   proc, SYS_mount, none, proc_dir, proc
        check   maps, SYS_open, self_maps
        check   fd0, SYS_open, fd0, O_NONBLOCK
        check   sda, SYS_open, sda
        check   sr0, SYS_open, sr0, O_NONBLOCK
        check   tty9, SYS_open, tty9, O_RDWR|O_NOCTTY|O_NONBLOCK
        check   ttyS1, SYS_open, ttyS1, O_RDWR|O_NOCTTY|O_NONBLOCK
        check   vfat, SYS_mount, fd0, mnt_floppy, vfat
        check   iso9660, SYS_mount, sr0, mnt_cdrom, iso9660, MS_RDONLY
        check   ext2, SYS_mount, sda, mnt_disk, ext2
        check   alarm, SYS_alarm, 60
        check   getrandom, SYS_getrandom, random, 6
        movb    $'\n', (%edi)
        mov     %edi, %edx
        sub     $line-1, %edx           # up to and with the newline
        mov     $SYS_write, %eax
        mov     $1, %ebx
        mov     $line, %ecx
        int     $0x80
        sys     SYS_sync
        # LINUX_REBOOT_MAGIC1, MAGIC2, LINUX_REBOOT_CMD_RESTART
        sys     SYS_reboot, 0xfee1dead, 672274793, 0x01234567
        sys     SYS_exit, 1

# Appends the string at %esi and then "y" or "n" for the result in %eax.
note:
        mov     next, %edi
1:      lodsb
        test    %al, %al
        jz      2f
        stosb
        jmp     1b
2:      cmp     $-4095, %eax            # -4095..-1 is an error number
        mov     $'y', %al
        jb      3f
        mov     $'n', %al
3:      stosb
        mov     %edi, next
        ret

        .data
next:   .long   line + 10
line:   .ascii  "boot-test:"
        .space  200

        .section .rodata
none:       .asciz "none"
dev:        .asciz "/dev"
devtmpfs:   .asciz "devtmpfs"
console:    .asciz "/dev/console"
proc_dir:   .asciz "/proc"
proc:       .asciz "proc"
self_maps:  .asciz "/proc/self/maps"
fd0:        .asciz "/dev/fd0"
sda:        .asciz "/dev/sda"
sr0:        .asciz "/dev/sr0"
tty9:       .asciz "/dev/tty9"
ttyS1:      .asciz "/dev/ttyS1"
mnt_floppy: .asciz "/mnt/floppy"
mnt_cdrom:  .asciz "/mnt/cdrom"
mnt_disk:   .asciz "/mnt/disk"
vfat:       .asciz "vfat"
iso9660:    .asciz "iso9660"
ext2:       .asciz "ext2"

        .bss
random: .space  8
