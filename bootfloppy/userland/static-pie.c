/* Linked into every program of the i386 musl toolchain (musl-toolchain),
 * which are static position-independent executables: what a dynamic
 * loader would do for them and musl's start-up (rcrt1.o) does not.
 *  - RELRO: what start-up relocated and never changes again (the GOT,
 *    vtables, the constructor lists) becomes read-only;
 *  - _dl_find_object: Debian's libgcc_eh, built against glibc, asks glibc
 *    where the unwind tables of the object holding an address are, and
 *    trusts a "not found". */
#include <elf.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

/* The program's own ELF header, as loaded: the linker puts it at the start
 * of the first segment. The program is position-independent, so its
 * segments are where the kernel put them: their addresses in the file plus
 * a bias. */
extern const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

static const ElfW(Phdr) *program_headers(void)
{
    return (const ElfW(Phdr) *)((const char *)&__ehdr_start + __ehdr_start.e_phoff);
}

static uintptr_t load_bias(void)
{
    const ElfW(Phdr) *ph = program_headers();
    for (size_t i = 0; i < __ehdr_start.e_phnum; i++)
        if (ph[i].p_type == PT_LOAD && ph[i].p_offset == 0)
            return (uintptr_t)&__ehdr_start - ph[i].p_vaddr;
    return 0;
}

/* The unwinder asks glibc which object holds an address and where its
 * unwind tables are (the PT_GNU_EH_FRAME segment, the linker's sorted
 * index of .eh_frame), and trusts a "not found". A static program is one
 * object: this one. The layout is glibc's struct dl_find_object for i386,
 * where eh_dbase (the base of DW_EH_PE_datarel, the GOT) follows eh_frame. */
struct found_object {
    unsigned long long flags;
    void *map_start;
    void *map_end;
    void *link_map;
    void *eh_frame;
#if defined(__i386__)
    void *eh_dbase;
    unsigned int eh_dbase_pad;
#endif
    unsigned long long reserved[7];
};

int _dl_find_object(void *address, struct found_object *result)
{
    const ElfW(Phdr) *ph = program_headers();
    uintptr_t bias = load_bias(), low = UINTPTR_MAX, high = 0, pc = (uintptr_t)address;
    void *eh_frame = NULL, *dbase = NULL;
    for (size_t i = 0; i < __ehdr_start.e_phnum; i++) {
        if (ph[i].p_type == PT_LOAD) {
            if (bias + ph[i].p_vaddr < low)
                low = bias + ph[i].p_vaddr;
            if (bias + ph[i].p_vaddr + ph[i].p_memsz > high)
                high = bias + ph[i].p_vaddr + ph[i].p_memsz;
        } else if (ph[i].p_type == PT_GNU_EH_FRAME) {
            eh_frame = (void *)(bias + ph[i].p_vaddr);
        } else if (ph[i].p_type == PT_DYNAMIC) {
            for (const ElfW(Dyn) *d = (const void *)(bias + ph[i].p_vaddr); d->d_tag != DT_NULL; d++)
                if (d->d_tag == DT_PLTGOT)
                    dbase = (void *)(bias + d->d_un.d_ptr);
        }
    }
    if (pc < low || pc >= high || !eh_frame)
        return -1;
    *result = (struct found_object){0};
    result->map_start = (void *)low;
    result->map_end = (void *)high;
    result->eh_frame = eh_frame;
#if defined(__i386__)
    result->eh_dbase = dbase;
#else
    (void)dbase;
#endif
    return 0;
}

/* RELRO: what the program's start-up relocated and never changes again
 * (the GOT, vtables, the constructor lists) becomes read-only, as the
 * dynamic loader makes it for a dynamic program. rcrt1.o has made every
 * relocation before the constructors run; the first of them does this. */
__attribute__((constructor(101))) static void protect_relro(void)
{
    const ElfW(Phdr) *ph = program_headers();
    uintptr_t bias = load_bias(), page = (uintptr_t)sysconf(_SC_PAGESIZE);
    for (size_t i = 0; i < __ehdr_start.e_phnum; i++) {
        if (ph[i].p_type != PT_GNU_RELRO)
            continue;
        uintptr_t start = (bias + ph[i].p_vaddr) & -page;
        uintptr_t end = (bias + ph[i].p_vaddr + ph[i].p_memsz) & -page;
        if (end > start)
            mprotect((void *)start, end - start, PROT_READ);
    }
}

