#pragma once
// A loopback site whose addresses redirect: "/hop/N" sends to "/hop/N-1" (by a status of
// the five, and a Location written relative or absolute in turn) down to "/hop/0", which
// answers with `body`; "/to-http" and "/to-file" send to a plain HTTP host and to a local
// file, and "/nowhere" redirects without a Location.
#include "loopback_server.h"

#include <vector>

namespace tolvane::test {

class RedirectChain {
public:
    explicit RedirectChain(QByteArray body)
        : body_(std::move(body))
        , server([this](QTcpSocket* socket, const HttpRequest& request) { answer(socket, request.path); })
    {
    }

    QUrl url(int hops) const { return QUrl(QString::fromLatin1(server.url("/hop/" + QByteArray::number(hops)))); }
    QUrl url(const char* path) const { return QUrl(QString::fromLatin1(server.url(path))); }

    // What every client of the site must make of it: 0 to 10 hops lead to the body; an
    // eleventh, a hop to plain HTTP elsewhere or to a file, or one without an address fail.
    struct Case {
        QUrl url;
        const char* failure; // nothing: the body arrives
    };
    std::vector<Case> cases() const
    {
        return {
            { url(0), nullptr },
            { url(1), nullptr },
            { url(2), nullptr },
            { url(3), nullptr },
            { url(10), nullptr },
            { url(11), "重定向次数过多（超过 10 次），已停止" },
            { url("/to-http"), "拒绝跟随重定向到不安全的地址：http://downloads.example.com/a.zip" },
            { url("/to-file"), "拒绝跟随重定向到不安全的地址：file:///etc/passwd" },
            { url("/nowhere"), "服务器要求重定向（状态 302），但没有给出有效的新地址" },
        };
    }

private:
    void answer(QTcpSocket* socket, const QByteArray& path)
    {
        const auto redirect = [socket](int status, const QByteArray& location) {
            LoopbackServer::respond(socket, status, "<html>moved</html>",
                location.isEmpty() ? QByteArray("Content-Type: text/html\r\n") : "Location: " + location + "\r\n");
        };
        if (path == "/to-http")
            return redirect(302, "http://downloads.example.com/a.zip");
        if (path == "/to-file")
            return redirect(302, "file:///etc/passwd");
        if (path == "/nowhere")
            return redirect(302, "");
        const int hops = path.startsWith("/hop/") ? path.mid(5).toInt() : -1;
        if (hops == 0)
            return LoopbackServer::respond(socket, 200, body_, "Content-Type: application/zip\r\n");
        if (hops < 0)
            return LoopbackServer::respond(socket, 404, "<html>Not Found</html>");
        static const int statuses[] = { 301, 302, 303, 307, 308 };
        const QByteArray next = "/hop/" + QByteArray::number(hops - 1);
        redirect(statuses[hops % 5], hops % 2 ? next : server.url(next));
    }

    QByteArray body_;

public:
    LoopbackServer server;
};

} // namespace tolvane::test
