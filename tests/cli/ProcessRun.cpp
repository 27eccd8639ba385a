/*
 * Starts a program as a child process and returns its exit status and what it printed. RunProgram
 * sends both outputs to files in a temporary folder and reads them after the child has ended;
 * RunOnTerminal reads standard output from a pseudo-terminal while the child runs. Both build the
 * argument strings first and then an array of pointers into them, so the strings must stay alive
 * and unchanged until the child has started.
 */
#include "ProcessRun.hpp"

#include "TestFolder.hpp"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::vector<char*> NullTerminated(std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    for (std::string& argument : arguments) {
        vector.push_back(argument.data());
    }
    // The exec and spawn calls take no count; they find the end of the array by this null pointer.
    vector.push_back(nullptr);
    return vector;
}

std::vector<std::string> WithProgram(std::vector<std::string> const& arguments,
                                     std::string const& program = HEICCONV_PATH) {
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::vector<std::string> WithEnvironment(std::vector<std::string> const& added) {
    std::vector<std::string> all;
    // Copies the entries, so the test's own environment does not change. A name that is already
    // set ends up in the list twice, the inherited entry first.
    for (char** entry = environ; *entry; ++entry) {
        all.emplace_back(*entry);
    }
    all.insert(all.end(), added.begin(), added.end());
    return all;
}

int WaitFor(pid_t pid) {
    int status = 0;
    // A signal that reaches the test itself can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    // Shells count the same way: a child ended by SIGINT, signal 2, gives 130, and one that exits
    // with 3 gives 3.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string Contents(std::filesystem::path const& file) {
    std::ostringstream text;
    // An empty file sets the stream's fail bit, as nothing is inserted, but str() still returns
    // the empty string.
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

} // namespace

ProcessRun ProcessRun::Run(std::vector<std::string> const& arguments) {
    return RunProgram(HEICCONV_PATH, arguments);
}

ProcessRun ProcessRun::RunProgram(std::string const& program, std::vector<std::string> const& arguments,
                                  std::vector<std::string> const& environment) {
    TestFolder outputs;
    std::string const outFile = (outputs.Path() / "out").string();
    std::string const errFile = (outputs.Path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> all = WithProgram(arguments, program);
    std::vector<char*> argv = NullTerminated(all);
    std::vector<std::string> entries = WithEnvironment(environment);
    std::vector<char*> envp = NullTerminated(entries);
    pid_t pid = 0;
    // The result is an error number, not -1 with errno. The path is used as given, without a
    // search through PATH.
    int const spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("Cannot start " + all.front());
    }
    ProcessRun run;
    run.exitStatus = WaitFor(pid);
    // Both files must be read before the return, which removes the folder that holds them.
    run.out = Contents(outFile);
    run.err = Contents(errFile);
    return run;
}

ProcessRun ProcessRun::RunOnTerminal(std::vector<std::string> const& arguments,
                                     std::function<void(int, std::string const&)> onOutput) {
    TestFolder outputs;
    std::string const errFile = (outputs.Path() / "err").string();
    std::vector<std::string> all = WithProgram(arguments);
    std::vector<char*> argv = NullTerminated(all);
    int terminal = -1;
    // Wide enough for the whole progress line.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 200;
    pid_t const pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int const err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and stream buffers the
        // child has copied from the test.
        _exit(127);
    }
    ProcessRun run;
    char buffer[4096];
    for (;;) {
        ssize_t const got = read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // EIO: the program has closed its side of the terminal, which is its end.
        if (got <= 0) {
            break;
        }
        run.out.append(buffer, static_cast<std::size_t>(got));
        // The child has not been waited for yet, so its id cannot have passed to another process
        // when the callback sends a signal. A chunk may end in the middle of a line, hence the
        // whole text so far.
        onOutput(pid, run.out);
    }
    close(terminal);
    run.exitStatus = WaitFor(pid);
    run.err = Contents(errFile);
    return run;
}
