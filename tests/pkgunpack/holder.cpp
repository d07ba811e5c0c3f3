// Keeps one file open and another mapped while it runs a command, as a
// running program holds its files: holder OPEN MAPPED COMMAND [ARG...].
// Ends with the command's exit status.
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: holder OPEN MAPPED COMMAND [ARG...]\n");
        return 2;
    }
    int open = ::open(argv[1], O_RDONLY);
    int mapped = ::open(argv[2], O_RDONLY);
    struct stat st;
    if (open < 0 || mapped < 0 || fstat(mapped, &st) != 0 || st.st_size == 0) {
        perror("holder");
        return 2;
    }
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, mapped, 0);
    close(mapped);   // the mapping alone keeps the file in use
    if (map == MAP_FAILED) {
        perror("holder: mmap");
        return 2;
    }
    pid_t child = fork();
    if (child == 0) {
        close(open);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    munmap(map, size_t(st.st_size));
    close(open);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
