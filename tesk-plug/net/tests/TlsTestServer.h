#pragma once

#include <string>
#include <sys/types.h>

namespace tesk::net::test
{

// A throw-away CA and a "localhost" certificate signed by it, made with
// openssl in a temporary folder that goes away with the process.
struct TestCertificates
{
    std::string folder;
    std::string caPath;
    std::string certPath;
    std::string keyPath;

    static const TestCertificates& shared();
};

struct ServerOptions
{
    // One of the modes of tls_test_server.py.
    std::string mode = "respond";
    // Raw bytes the server sends after reading the request.
    std::string response;
    int connections = 1;
    int lifetimeSeconds = 20;
    int pieceBytes = 1;
    int delayMs = 100;
    bool closeNotify = true;
};

// The Python TLS server, listening on 127.0.0.1 until it has served its
// connections; killed on destruction if it is still running.
class TlsTestServer
{
public:
    explicit TlsTestServer(ServerOptions options);
    ~TlsTestServer();

    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool isListening() const { return listeningPort > 0; }
    int port() const { return listeningPort; }
    std::string url(const std::string& pathAndQuery = "/", const std::string& host = "localhost") const;

    // Waits (bounded) for the server to finish, then returns the bytes it
    // received as its first request.
    std::string receivedRequest();

private:
    bool waitForExit(int timeoutMs);

    std::string folder;
    pid_t pid = -1;
    int listeningPort = 0;
};

// A temporary folder that is removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return folderPath; }
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string folderPath;
};

std::string readWholeFile(const std::string& path);

} // namespace tesk::net::test
