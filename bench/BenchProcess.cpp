/*
 * Forks and executes a program, drains its standard output through a pipe until end of file, then
 * reaps it with wait4, which also yields its resource usage. A separate parser picks numbers out
 * of the text collected this way. Argument and environment strings are built before the fork and
 * must stay alive until the child executes.
 */
#include "BenchProcess.h"

#include <QElapsedTimer>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

ChildRun RunChild(const QString& program, const QStringList& args, const QString& stdoutFile,
                  const QList<QByteArray>& env)
{
    ChildRun run;
    // If the pipe or its descriptors cannot be had, the caller sees the default exit code -1.
    int out[2];
    if (pipe(out) != 0)
        return run;
    std::vector<QByteArray> argStore;
    argStore.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray outFile = stdoutFile.toLocal8Bit();
    std::vector<QByteArray> envStore(env.begin(), env.end());

    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        for (QByteArray& e : envStore) {
            // putenv keeps the pointer it is given, so the entry has to live in envStore, not in a
            // temporary.
            if (e.contains('='))
                putenv(e.data());
            else
                unsetenv(e.constData());
        }
        if (!outFile.isEmpty()) {
            const int fd = open(outFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                _exit(126);
            dup2(fd, 1);
        } else {
            dup2(out[1], 1);
        }
        close(out[0]);
        close(out[1]);
        // Returns only on failure; 127 then reports it, as 126 reports an output file that did not
        // open.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held this write end, read would never see end of file.
    close(out[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (run.firstLineMs == 0 && memchr(buffer, '\n', static_cast<size_t>(n)))
            run.firstLineMs = clock.nsecsElapsed() / 1e6;
        run.output.append(buffer, n);
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    // Waiting comes after draining, since a child blocked on a full pipe would never exit.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallMs = clock.nsecsElapsed() / 1e6;
    run.peakKb = usage.ru_maxrss;
    // A child killed by signal 9 gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

double ResultValue(const QByteArray& output, const char* key)
{
    for (const QByteArray& line : output.split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        for (const QByteArray& field : line.mid(7).split(' ')) {
            const qsizetype eq = field.indexOf('=');
            if (eq > 0 && field.left(eq) == key)
                return field.mid(eq + 1).toDouble();
        }
    }
    return -1;
}
