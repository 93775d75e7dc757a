/*
 * Starts the running test program a second time as a child, with the helper's name in its first
 * argument and its standard input and output joined to pipes. Registrations fill a map, from which
 * RunHelperIfAsked picks the function in the child. On the parent's side StartHelper creates the
 * process and its pipes, ReadReport filters the marked line out of the output, and Kill ends the
 * child and releases everything. m_Native is non-null just while the parent holds a child, and the
 * other methods test it or rely on it. The parent's end of the input pipe is also a lifeline: when
 * it closes, HoldUntilKilled returns in the child.
 */
#include "support/HelperProcess.h"

#include <cstdio>
#include <cstring>
#include <map>

#if defined(_WIN32)
#include <tesmar/platform/win32/Win32.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {

namespace {

constexpr const char* kHelperFlag = "--tesmar-helper=";
// Tells the report from other text on the same standard output, such as what a library prints.
constexpr const char* kReportMark = "tesmar-helper-report: ";

int g_Argc = 0;
char** g_Argv = nullptr;

// Registrations run as static constructors in other source files, possibly before this file's own
// globals are set up. A function-local static is built on first use, so the map exists whichever
// comes first.
std::map<std::string, HelperFunction>& Helpers() {
    static std::map<std::string, HelperFunction> helpers;
    return helpers;
}

#if defined(_WIN32)
using tesmar::platform::win32::Widen;

// One argument quoted the way the C runtime splits a command line.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    // Backslashes are special only in front of a quote, so they are counted first and written once
    // the next character is known.
    line += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Before a quote the run is doubled and one more escapes the quote: a\"b has one
        // backslash, so 1 * 2 + 1 = 3 go out before the quote. Before other characters the run
        // stays as it is.
        line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    // A run at the end meets the closing quote and is doubled, or it would escape that quote and
    // join the next argument to this one.
    line.append(slashes * 2, L'\\');
    line += L'"';
}
#endif

} // namespace

HelperRegistration::HelperRegistration(const char* name, HelperFunction function) {
    // A second registration under the same name replaces the first.
    Helpers()[name] = function;
}

int HelperArgc() { return g_Argc; }
char** HelperArgv() { return g_Argv; }

int RunHelperIfAsked(int argc, char** argv) {
    // Stored before the flag is looked at, so HelperArgc and HelperArgv also work in a normal test
    // run.
    g_Argc = argc;
    g_Argv = argv;
    if (argc < 2 || std::strncmp(argv[1], kHelperFlag, std::strlen(kHelperFlag)) != 0) return kNotAHelper;
    // With --tesmar-helper=Hold a b on the command line, the name is Hold and the function gets
    // {a, b}.
    const std::string name = argv[1] + std::strlen(kHelperFlag);
    const auto it = Helpers().find(name);
    if (it == Helpers().end()) {
        std::fprintf(stderr, "no test helper named %s\n", name.c_str());
        return 2;
    }
    return it->second(std::vector<std::string>(argv + 2, argv + argc));
}

void Report(const std::string& line) {
    std::fputs(kReportMark, stdout);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Standard output is a pipe here and therefore buffered in blocks; without the flush the
    // parent would wait for a line still held in this process.
    std::fflush(stdout);
}

void HoldUntilKilled() {
    // The parent keeps the write end of our standard input; its end (or death) ends us.
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
}

#if defined(_WIN32)

struct HelperProcess::Native {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;  // our end of the child's standard input
    HANDLE output = nullptr; // our end of its standard output
};

bool HelperProcess::StartHelper(const std::string& name, const std::vector<std::string>& args) {
    Kill();
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    // A result equal to the buffer size means the path was cut off.
    if (n == 0 || n >= 32768) return false;
    std::wstring line;
    AppendQuoted(line, self);
    line += L' ';
    AppendQuoted(line, Widen(kHelperFlag + name));
    for (const auto& a : args) {
        line += L' ';
        AppendQuoted(line, Widen(a));
    }
    // Both pipes are made inheritable, then the parent's ends are taken out again below. A child
    // that inherited the write end of its own input would keep that pipe open and not see it close
    // when the parent dies.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return false;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return false;
    }
    // Our ends stay with us.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = inRead;
    start.hStdOutput = outWrite;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    auto* native = new Native;
    // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
    // must be on for the redirected standard handles to reach the child.
    const BOOL ok = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                                   &native->process);
    // The child has its own copies by now. If the parent kept the write end of the output,
    // ReadSome would wait on after the child's death instead of seeing the end.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!ok) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        delete native;
        return false;
    }
    native->input = inWrite;
    native->output = outRead;
    m_Native = native;
    return true;
}

long HelperProcess::ReadSome(char* buffer, unsigned long size) {
    DWORD got = 0;
    // A pipe whose writer has gone makes ReadFile fail, which counts as the end of the output.
    if (!ReadFile(m_Native->output, buffer, size, &got, nullptr)) return 0;
    return static_cast<long>(got);
}

void HelperProcess::Kill() {
    if (!m_Native) return;
    TerminateProcess(m_Native->process.hProcess, 9);
    // Termination is asynchronous; the wait, ten seconds at most, lets the child's ports and locks
    // be released before the caller goes on.
    WaitForSingleObject(m_Native->process.hProcess, 10000);
    CloseHandle(m_Native->process.hProcess);
    CloseHandle(m_Native->process.hThread);
    CloseHandle(m_Native->input);
    CloseHandle(m_Native->output);
    delete m_Native;
    m_Native = nullptr;
    // Leftover output must not be taken for that of the next helper started with this object.
    m_Buffer.clear();
}

bool HelperProcess::Running() const {
    // A wait of zero milliseconds only polls: a timeout means the process has not ended.
    return m_Native && WaitForSingleObject(m_Native->process.hProcess, 0) == WAIT_TIMEOUT;
}

#else

struct HelperProcess::Native {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

bool HelperProcess::StartHelper(const std::string& name, const std::vector<std::string>& args) {
    Kill();
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<std::string> argvText{"/proc/self/exe", kHelperFlag + name};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // The pointers lead into the strings of argvText, so that vector must be complete before they
    // are taken.
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        return false;
    }
    if (pid == 0) {
        // Once the pipe ends are copied onto the standard descriptors, the originals are closed,
        // including the parent's ends, which would keep the child's input open.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        execv("/proc/self/exe", argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. The parent
        // notices a failed exec as an early end of output in ReadReport.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_Native = new Native{pid, in[1], out[0]};
    return true;
}

long HelperProcess::ReadSome(char* buffer, unsigned long size) {
    for (;;) {
        const ssize_t got = read(m_Native->output, buffer, size);
        // A signal during the read is no end of output, so the read is repeated; other errors are
        // treated as the end.
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? 0 : static_cast<long>(got);
    }
}

void HelperProcess::Kill() {
    if (!m_Native) return;
    kill(m_Native->pid, SIGKILL);
    waitpid(m_Native->pid, nullptr, 0);
    close(m_Native->input);
    close(m_Native->output);
    delete m_Native;
    m_Native = nullptr;
    m_Buffer.clear();
}

bool HelperProcess::Running() const {
    return m_Native && waitpid(m_Native->pid, nullptr, WNOHANG) == 0;
}

#endif

HelperProcess::~HelperProcess() { Kill(); }

std::string HelperProcess::ReadReport() {
    const std::string mark = kReportMark;
    while (m_Native) {
        // Lines already buffered are used up before more is read. From "x\ntesmar-helper-report:
        // 80\nrest" the first line is dropped, "80" is returned, and "rest" stays for a later
        // call.
        for (auto nl = m_Buffer.find('\n'); nl != std::string::npos; nl = m_Buffer.find('\n')) {
            std::string line = m_Buffer.substr(0, nl);
            m_Buffer.erase(0, nl + 1);
            // Text mode on Windows ends lines with a carriage return and a line feed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.compare(0, mark.size(), mark) == 0) return line.substr(mark.size());
        }
        char chunk[256];
        const long got = ReadSome(chunk, sizeof chunk);
        if (got <= 0) return {}; // the helper ended without its report
        m_Buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return {};
}

} // namespace testsupport
