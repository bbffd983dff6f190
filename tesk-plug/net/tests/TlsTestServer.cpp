/*
 * Starts a Python TLS server as a child process for network tests and supplies the temporary
 * folders and file helpers those tests use. One throw-away CA and "localhost" certificate are made
 * with openssl on first use and shared for the rest of the process. Each server gets its own
 * folder holding the canned response and the received request. The constructor spawns the server
 * with its stdout piped back and reads the port it announces. receivedRequest and the destructor
 * reap the child through waitForExit, which sets pid to -1 once the child is reaped, so it is
 * never waited for twice.
 */
#include "TlsTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Declared so each spawned child inherits this process's environment.
extern char** environ;

namespace tesk::net::test
{
namespace
{

// Bounds in milliseconds: how long the server may take to announce its port, and how long it may
// take to exit.
constexpr int kStartTimeoutMs = 10000;
constexpr int kExitTimeoutMs = 10000;

// Runs an executable given by path (posix_spawn does not search PATH) with stdout and stderr sent
// to /dev/null, and waits for it. Returns its exit code, or -1 when the spawn fails or the child
// ended by a signal.
int runQuietly(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The exec argument vector must end with a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Retries the wait when a signal interrupts it, so status is only read after the child has
    // really been reaped.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700, which is
// why it gets the string's mutable buffer. Throws when the folder cannot be made.
std::string makeTempFolder()
{
    const auto base = std::filesystem::temp_directory_path() / "tesk-net-XXXXXX";
    std::string pattern = base.string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The caller must set all paths in `certificates` first. The && chain runs each openssl step only
// if the one before exited with 0: a self-signed P-256 CA valid for 2 days, then a key and CSR for
// CN=localhost, then the CA signs the CSR with the extension file. Any failure throws.
void makeCertificates(TestCertificates& certificates)
{
    const std::string openssl = TESK_NET_TEST_OPENSSL;
    const auto& dir = certificates.folder;
    const auto caKey = dir + "/ca.key";
    const auto csr = dir + "/server.csr";
    const auto extensions = dir + "/server.ext";
    {
        std::ofstream out(extensions);
        out << "subjectAltName=DNS:localhost\n"
               "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n";
    }

    const bool made =
        runQuietly({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", caKey, "-out", certificates.caPath, "-days", "2", "-subj", "/CN=Tesk Net Test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
            == 0
        && runQuietly({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       certificates.keyPath, "-out", csr, "-subj", "/CN=localhost"})
               == 0
        && runQuietly({openssl, "x509", "-req", "-in", csr, "-CA", certificates.caPath, "-CAkey", caKey,
                       "-CAcreateserial", "-out", certificates.certPath, "-days", "2", "-extfile", extensions})
               == 0;
    if (! made)
        throw std::runtime_error("openssl could not make the test certificates");
}

// Makes the folder and certificates on construction and removes the folder on destruction, using
// the error_code overload so the destructor never throws.
struct CertificateHolder
{
    CertificateHolder()
    {
        certificates.folder = makeTempFolder();
        certificates.caPath = certificates.folder + "/ca.pem";
        certificates.certPath = certificates.folder + "/server.pem";
        certificates.keyPath = certificates.folder + "/server.key";
        makeCertificates(certificates);
    }

    ~CertificateHolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(certificates.folder, ignored);
    }

    TestCertificates certificates;
};

// Reads "PORT <n>\n" from the server's stdout, waiting at most the start timeout.
int readPort(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    // Loops until a newline has arrived. Returns 0 on timeout, end of file or read error. A poll
    // that times out or fails goes back round to recheck the deadline. Example: "PORT 43121\n"
    // gives atoi("43121\n") = 43121.
    while (line.find('\n') == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[64];
        const auto count = read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return 0;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    // rfind at position 0 is a prefix test.
    if (line.rfind("PORT ", 0) != 0)
        return 0;
    return std::atoi(line.c_str() + 5);
}

} // namespace

// Function-local static: certificates are made on the first call and removed when statics are
// destroyed at exit. If construction throws, the next call tries again.
const TestCertificates& TestCertificates::shared()
{
    static const CertificateHolder holder;
    return holder.certificates;
}

TlsTestServer::TlsTestServer(ServerOptions options)
    : folder(makeTempFolder())
{
    const auto& certificates = TestCertificates::shared();
    const auto responsePath = folder + "/response.bin";
    {
        // Binary mode passes the response bytes unchanged. The scope closes the file before the
        // server starts.
        std::ofstream out(responsePath, std::ios::binary);
        out.write(options.response.data(), static_cast<std::streamsize>(options.response.size()));
    }

    // --request-out names the same request.bin that receivedRequest reads later.
    std::vector<std::string> arguments{TESK_NET_TEST_PYTHON,
                                       TESK_NET_TEST_SERVER_SCRIPT,
                                       "--cert", certificates.certPath,
                                       "--key", certificates.keyPath,
                                       "--mode", options.mode,
                                       "--response", responsePath,
                                       "--request-out", folder + "/request.bin",
                                       "--connections", std::to_string(options.connections),
                                       "--lifetime", std::to_string(options.lifetimeSeconds),
                                       "--piece-bytes", std::to_string(options.pieceBytes),
                                       "--delay-ms", std::to_string(options.delayMs)};
    if (! options.closeNotify)
        arguments.push_back("--no-close-notify");

    std::vector<char*> argv;
    // Since C++17, string::data() gives a non-const char*. `arguments` stays alive until the spawn
    // has returned.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    // On failure the object is left with pid -1 and port 0: isListening is false, and the
    // destructor only removes the folder.
    if (pipe(pipeEnds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's stdout keeps the write end. The parent closes its own copy below, so a read
    // sees end of file once the child exits, instead of blocking until the timeout.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0)
        pid = -1;
    else
        listeningPort = readPort(pipeEnds[0]);
    close(pipeEnds[0]);
}

TlsTestServer::~TlsTestServer()
{
    // waitForExit(0) is a single non-blocking check. A child still running is killed and then
    // reaped, so no zombie is left.
    if (pid > 0 && ! waitForExit(0))
    {
        kill(pid, SIGKILL);
        waitForExit(kExitTimeoutMs);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string TlsTestServer::url(const std::string& pathAndQuery, const std::string& host) const
{
    return "https://" + host + ":" + std::to_string(listeningPort) + pathAndQuery;
}

std::string TlsTestServer::receivedRequest()
{
    // The wait's result is ignored: after a timeout, the file is read as it stands, or as empty if
    // it is missing.
    waitForExit(kExitTimeoutMs);
    return readWholeFile(folder + "/request.bin");
}

// Polls waitpid with WNOHANG every 20 ms until the child is reaped or the deadline passes. A
// timeout of 0 checks exactly once. Returns true at once when no child is held.
bool TlsTestServer::waitForExit(int timeoutMs)
{
    if (pid <= 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TempFolder::TempFolder()
    : folderPath(makeTempFolder())
{
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folderPath, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& content) const
{
    // Any existing file of that name is overwritten. Returns the full path.
    const auto path = folderPath + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// Returns an empty string when the file cannot be opened, because the iterator over a failed
// stream equals the end iterator.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace tesk::net::test
