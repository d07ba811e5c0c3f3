/* BOOT.SYS runs at 0000:8000 and must end below BOOT.CFG's buffer at 0xB000. */
OUTPUT_FORMAT("binary")
SECTIONS
{
	. = 0x8000;
	.text : { *(.text) }
	.data : { *(.data) *(.rodata*) }
	__bss_start = .;
	.bss : { *(.bss) }
	_end = .;
	ASSERT(_end <= 0xB000, "BOOT.SYS too big for its place below 0xB000")
	/DISCARD/ : { *(.note*) *(.comment) }
}
