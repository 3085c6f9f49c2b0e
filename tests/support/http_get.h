// A plain HTTP/1.0 request to a server on 127.0.0.1, for tests of the metrics endpoints and Prometheus's API.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace test
{

struct HttpAnswer
{
    int status = 0; ///< 0: no connection, or no answer within the deadline.
    std::string body;
};

/// Sends `method target` and reads the whole answer; the server closes the connection when it is done.
inline HttpAnswer http_request(std::uint16_t port, const std::string& target, const char* method = "GET",
                               int deadline_seconds = 10)
{
    HttpAnswer answer;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return answer;
    timeval deadline{deadline_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        ::close(fd);
        return answer;
    }
    std::string request = std::string(method) + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
    {
        ::close(fd);
        return answer;
    }
    std::string raw;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        raw.append(buffer, std::size_t(n));
    ::close(fd);
    auto head_end = raw.find("\r\n\r\n");
    if (raw.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos)
        return answer;
    answer.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    answer.body = raw.substr(head_end + 4);
    return answer;
}

/// `text` with every byte outside the unreserved set written as %XX, for a query parameter.
inline std::string url_encoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += char(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace test
