// Runs a command as on a kernel without openat2 (before Linux 5.6): a
// seccomp filter makes that system call fail with ENOSYS.
//   without_openat2 COMMAND [ARG...]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: without_openat2 COMMAND [ARG...]\n");
        return 2;
    }
    // Jumps count the instructions to skip. A call of another architecture goes straight to the
    // first "allow", because system call numbers differ between architectures. Otherwise the
    // number is compared: openat2 falls through to the error, and anything else skips it.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    // The kernel lets an unprivileged process install a filter only with this flag set. Both the
    // flag and the filter stay in force across exec.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("without_openat2: seccomp");
        return 2;
    }
    // execv does not search PATH, so COMMAND must be a path. It returns only on failure.
    execv(argv[1], argv + 1);
    perror("without_openat2: exec");
    return 127;
}
