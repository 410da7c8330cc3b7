#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (port 0) inside the test process, one handler per
// scenario. It runs on the test's thread: it answers whenever the code under test runs
// the event loop, which the blocking requests do while they wait.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tolvane::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QByteArray head; // the whole request head, for header checks
};

class LoopbackServer {
public:
    using Handler = std::function<void(QTcpSocket* socket, const HttpRequest& request)>;

    explicit LoopbackServer(Handler handler)
        : handler_(std::move(handler))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    if (buffer->contains("\r\n\r\n"))
                        return;
                    *buffer += socket->readAll();
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    HttpRequest request;
                    request.head = buffer->left(end);
                    const QList<QByteArray> first = request.head.left(request.head.indexOf("\r\n")).split(' ');
                    request.method = first.value(0);
                    request.path = first.value(1);
                    requests.push_back(request);
                    handler_(socket, request);
                });
            }
        });
    }

    QByteArray url(const QByteArray& path = "") const
    {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()) + path;
    }
    quint16 port() const { return server_.serverPort(); }

    // A whole response; the connection closes once it is sent.
    static void respond(QTcpSocket* socket, int status, const QByteArray& body,
        const QByteArray& extra_headers = "Content-Type: text/html\r\n", bool with_length = true)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n" + extra_headers;
        if (with_length)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + body);
        socket->disconnectFromHost();
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    std::vector<HttpRequest> requests;

private:
    Handler handler_;
    QTcpServer server_;
};

// A stand-in product site: a LoopbackServer answering by path, 404 for any other path.
class SiteRoutes {
public:
    using Answer = std::function<void(QTcpSocket* socket)>;

    SiteRoutes()
        : server([this](QTcpSocket* socket, const HttpRequest& request) {
            const auto found = routes.find(request.path);
            if (found == routes.end())
                LoopbackServer::respond(socket, 404, "<html>Not Found</html>");
            else
                found->second(socket);
        })
    {
    }
    void serve(const QByteArray& path, int status, const QByteArray& body,
        const QByteArray& headers = "Content-Type: application/json\r\n")
    {
        routes[path] = [=](QTcpSocket* socket) { LoopbackServer::respond(socket, status, body, headers); };
    }
    int requests_for(const QByteArray& path) const
    {
        int count = 0;
        for (const HttpRequest& request : server.requests)
            count += request.path == path ? 1 : 0;
        return count;
    }

    std::map<QByteArray, Answer> routes;
    LoopbackServer server;
};

} // namespace tolvane::test
