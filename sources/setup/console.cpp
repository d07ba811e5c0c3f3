#include "console.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <poll.h>
#include <unistd.h>

#include "signals.h"

void Console::print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vfprintf(out_, format, arguments);
    va_end(arguments);
}

void Console::showWelcome(const char* text)
{
    terminal_.enterRawMode();
    fputs("\033[?25l", out_);
    fputs("\033[H\033[2J", out_);
    fprintf(out_, "Welcome to Tarvolin Router Software %s\n", text);
    fputs("Press Ctrl-C to abort\n", out_);
}

// Waits until a key can be read or Ctrl-C was pressed. SIGINT is held
// back from the look at the flag until the wait has begun: a Ctrl-C that
// comes just before it would otherwise only be noticed after the next key.
static void waitForKeyOrInterrupt(int input)
{
    sigset_t interrupt, others;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &others);
    pollfd key = {input, POLLIN, 0};
    // Another signal (a child ending) does not count as a key.
    while (!interrupted && ppoll(&key, 1, nullptr, &others) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &others, nullptr);
}

int Console::readKey()
{
    unsigned char key;
    ssize_t n;
    do {
        waitForKeyOrInterrupt(input_);
        checkInterrupt(0);
    } while ((n = read(input_, &key, 1)) < 0 && errno == EINTR);
    checkInterrupt(n);
    return n == 1 ? key : -1;
}

void Console::bell()
{
    fputc(0x07, out_);
}

bool Console::askYesNo(const char* question)
{
    fprintf(out_, "%s [y/n]:", question);
    for (;;) {
        fflush(out_);
        int key = readKey();
        if (key >= 0 && tolower(key) == 'y') {
            fputs("y\n", out_);
            return true;
        }
        if (key >= 0 && tolower(key) == 'n') {
            fputs("n\n", out_);
            return false;
        }
        if (key < 0) {
            fputs("n\n", out_);
            return false;
        }
        bell();
    }
}

bool Console::waitForKey(int key)
{
    fflush(out_);
    for (;;) {
        int got = readKey();
        if (got == key || got < 0)
            return got == key;
        bell();
        fflush(out_);
    }
}

static void setAlarmAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
}

static void onAlarm(int)
{
    int saved = errno;
    ssize_t ignored = write(1, ".", 1);
    (void)ignored;
    setAlarmAction(onAlarm);
    alarm(1);
    errno = saved;
}

void Console::startBusy(const char* text)
{
    fputs(text, out_);
    fflush(out_);
    setAlarmAction(onAlarm);
    alarm(1);
}

void Console::stopBusy()
{
    fputc('\n', out_);
    setAlarmAction(SIG_IGN);
}
