#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "paging/httpclient.h"
#include "platform/sockets.h"
#include "tests/support/loopback_server.h"
#include "tests/support/protocol_data.h"
#include "tests/support/scoped.h"
#include "tests/support/stalled_listener.h"
#include "tests/support/stalled_resolver.h"
#include "tests/support/test_sockets.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kMarker = "Message succesfully sent";
const std::string kPageQuery =
    "/cgi-bin/xmhscgi?password=KRVOT&pagerid=730418&message=EventLog:%2009.10.2017%2016:04:05%20"
    "Host%3DALPHA%20Source%3DService%20Control%20Manager%20EventID%3D105";

// The text with every "{port}" replaced by the port number.
std::string WithPort(std::string text, std::uint16_t port) {
  const std::string mark = "{port}";
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
    text.replace(at, mark.size(), std::to_string(port));
  return text;
}

// A GET request as it must appear on the wire: the page's (requests/page.txt), or the same with
// HTTP/1.0.
std::string RequestBytes(const std::string& target, const std::string& hostHeader,
                         const std::string& version = "1.1") {
  if (version == "1.1") return PageRequestBytes(target, hostHeader);
  EXPECT_EQ(version, "1.0") << "no request file for that version";
  return ProtocolBytes("requests/get-http10.txt", {{"target", target}, {"host", hostHeader}});
}

// Control characters shown as escapes, long texts shortened, for failure messages.
std::string Printable(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < 120; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else if (c < 32 || c > 126)
      shown += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    else
      shown += static_cast<char>(c);
  }
  if (text.size() > 120) shown += "...(" + std::to_string(text.size()) + " bytes)";
  return shown;
}

// What one Get did: the body it returned, or the failure it raised.
struct Outcome {
  bool Returned = false;
  std::string Body;
  std::string ClassName;
  std::string Message;
  int ErrorCode = 0;      // of EHTTPProtocolException and ESocketError
  std::string ErrorBody;  // of EHTTPProtocolException
  milliseconds Elapsed{0};
};

std::string Describe(const Outcome& outcome) {
  if (outcome.Returned) return "returned \"" + Printable(outcome.Body) + "\"";
  return outcome.ClassName + " \"" + Printable(outcome.Message) + "\" code " +
         std::to_string(outcome.ErrorCode) + " after " + std::to_string(outcome.Elapsed.count()) +
         " ms";
}

Outcome Fetch(THttpClient& client, const std::string& url) {
  Outcome outcome;
  const auto start = Clock::now();
  try {
    outcome.Body = client.Get(url);
    outcome.Returned = true;
  } catch (const EHTTPProtocolException& failure) {
    outcome.ClassName = failure.ClassName();
    outcome.Message = failure.Message();
    outcome.ErrorCode = failure.ErrorCode();
    outcome.ErrorBody = failure.ErrorMessage();
  } catch (const ESocketError& failure) {
    outcome.ClassName = failure.ClassName();
    outcome.Message = failure.Message();
    outcome.ErrorCode = failure.ErrorCode();
  } catch (const Exception& failure) {
    outcome.ClassName = failure.ClassName();
    outcome.Message = failure.Message();
  } catch (const std::exception& failure) {
    outcome.ClassName = std::string("foreign exception: ") + failure.what();
  }
  outcome.Elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return outcome;
}

// A script that waits for the request and then sends the steps.
ServerScript Answer(std::vector<ServerStep> steps, bool holdOpen) {
  ServerScript script;
  script.Steps = std::move(steps);
  script.HoldOpen = holdOpen;
  return script;
}

// One byte at a time, a pause after each, for longer than any test waits.
std::vector<ServerStep> Drip(std::string head, milliseconds pause) {
  std::vector<ServerStep> steps = {{std::move(head), pause}};
  for (int i = 0; i < 40; ++i) steps.push_back({"a", pause});
  return steps;
}

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + (i * 7 + i / 10) % 75);
  return text;
}

// A port on 127.0.0.1 that nobody listens on any longer.
std::uint16_t ClosedPort() {
  int errorCode = 0;
  platform::SocketHandle listener = platform::ListenStream(0x7F000001, 0, errorCode);
  if (listener == platform::kInvalidSocket) throw std::runtime_error("cannot listen");
  const std::uint16_t port = platform::LocalPort(listener);
  platform::CloseSocket(listener);
  return port;
}

// Shortened limits, so that a client that waits too long fails the test quickly instead of
// holding the suite for minutes. The read time-out of a failing response (2 s) stays below the
// wait bound, so the two can be told apart.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    HttpLimits.ConnectMilliseconds = 3000;
    HttpLimits.WaitMilliseconds = 5000;
    HttpLimits.ExchangeMilliseconds = 10000;
  }
  ScopedValue<tHttpLimits> limits_{HttpLimits};
};

TEST(HttpClientSettings, FreshClientAndLimitsHoldTheirInitialValues) {
  const tHttpLimits fresh;
  EXPECT_EQ(fresh.ConnectMilliseconds, 30000);
  EXPECT_EQ(fresh.WaitMilliseconds, 30000);
  EXPECT_EQ(fresh.ExchangeMilliseconds, 60000);
  EXPECT_EQ(fresh.MaxHeadBytes, 65536u);
  EXPECT_EQ(fresh.MaxBodyBytes, 1048576u);
  EXPECT_EQ(HttpLimits.WaitMilliseconds, 30000);
  EXPECT_EQ(HttpLimits.ExchangeMilliseconds, 60000);

  THttpClient client;
  EXPECT_EQ(client.Host(), "");
  EXPECT_EQ(client.Port(), 80);
  EXPECT_EQ(client.ReadTimeout, 0);
  EXPECT_EQ(client.ProtocolVersion, "1.1");
  EXPECT_FALSE(client.HandleRedirects);
  EXPECT_EQ(client.Limits.MaxLineLength, 16384u);
  EXPECT_EQ(client.RecvBufferSize, 32768);
  EXPECT_TRUE(client.UseNagle);
  EXPECT_FALSE(client.IsConnected());
  client.CloseConnection();  // nothing open: nothing to do
  EXPECT_FALSE(client.IsConnected());
}

TEST(HttpUrl, SplitsSchemeAuthorityPathDocumentParametersAndFragment) {
  struct Case {
    std::string url;
    tUrl expected;
  } cases[] = {
      {"http://user:pw@host:8080/cgi-bin/xmhscgi?password=x&m=1#frag",
       {"http", "user", "pw", "host", "8080", "/cgi-bin/", "xmhscgi", "?password=x&m=1", "frag"}},
      {"http://host", {"http", "", "", "host", "", "/", "", "", ""}},
      {"http://host/", {"http", "", "", "host", "", "/", "", "", ""}},
      {"http://host:/x", {"http", "", "", "host", "", "/", "x", "", ""}},
      {"http://host/doc.html", {"http", "", "", "host", "", "/", "doc.html", "", ""}},
      {"http://host/a/b/", {"http", "", "", "host", "", "/a/b/", "", "", ""}},
      // The parameters begin at the first "?", the path ends at the last "/" before it.
      {"http://host/a/b?x=1/2", {"http", "", "", "host", "", "/a/", "b", "?x=1/2", ""}},
      {"http://host/a?x?y", {"http", "", "", "host", "", "/", "a", "?x?y", ""}},
      // Without a "?" the parameters begin at the first "=".
      {"http://host/a/b=c/d", {"http", "", "", "host", "", "/a/", "b", "=c/d", ""}},
      // A "#" in the document ends it; the parameters after it stay.
      {"http://host/a/doc#frag?x", {"http", "", "", "host", "", "/a/", "doc", "?x", "frag"}},
      {"http://host/a?x=1#f#g", {"http", "", "", "host", "", "/", "a", "?x=1", "f#g"}},
      {"http://user@host/x", {"http", "user", "", "host", "", "/", "x", "", ""}},
      {"ftp://host:21/pub/f.txt", {"ftp", "", "", "host", "21", "/pub/", "f.txt", "", ""}},
      // An IPv6 host keeps its brackets; its port follows "]:". Broken brackets are all host.
      {"http://[::1]:8080/x?a=1", {"http", "", "", "[::1]", "8080", "/", "x", "?a=1", ""}},
      {"http://[2001:db8::1]/x", {"http", "", "", "[2001:db8::1]", "", "/", "x", "", ""}},
      {"http://u:p@[::1]:81/", {"http", "u", "p", "[::1]", "81", "/", "", "", ""}},
      {"http://[::1/x", {"http", "", "", "[::1", "", "/", "x", "", ""}},
      {"http://[::1]x:80/", {"http", "", "", "[::1]x:80", "", "/", "", "", ""}},
      // Every "\" is a "/".
      {"HTTP:\\\\Host\\dir\\doc?a=\\b", {"HTTP", "", "", "Host", "", "/dir/", "doc", "?a=/b", ""}},
      // The authority runs to the first "/", whatever it holds.
      {"http://host?x=1", {"http", "", "", "host?x=1", "", "/", "", "", ""}},
      // Without "://" only the path, document and parameters, and no leading "/" is added.
      {"path/doc?x", {"", "", "", "", "", "path/", "doc", "?x", ""}},
      {"/cgi-bin/xmhscgi?a=1", {"", "", "", "", "", "/cgi-bin/", "xmhscgi", "?a=1", ""}},
      {"doc", {"", "", "", "", "", "", "doc", "", ""}},
      {"", {"", "", "", "", "", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const tUrl url = SplitUrl(c.url);
    EXPECT_EQ(url.Protocol, c.expected.Protocol);
    EXPECT_EQ(url.UserName, c.expected.UserName);
    EXPECT_EQ(url.Password, c.expected.Password);
    EXPECT_EQ(url.Host, c.expected.Host);
    EXPECT_EQ(url.Port, c.expected.Port);
    EXPECT_EQ(url.Path, c.expected.Path);
    EXPECT_EQ(url.Document, c.expected.Document);
    EXPECT_EQ(url.Params, c.expected.Params);
    EXPECT_EQ(url.Bookmark, c.expected.Bookmark);
  }
}

TEST_F(HttpClientTest, RequestIsTheTargetAndTheFixedHeadersByteForByte) {
  struct Case {
    std::string what;
    std::string setHost;  // "" leaves Host alone
    bool setPort;         // Port set to the server's port
    std::string url;
    std::string target;
    std::string hostHeader;
    std::string version = "1.1";
  } cases[] = {
      {"the page sender's way", "127.0.0.1:{port}", false, "http://127.0.0.1:{port}" + kPageQuery,
       kPageQuery, "127.0.0.1:{port}"},
      {"port only in the URL", "", false, "http://127.0.0.1:{port}/index.html", "/index.html",
       "127.0.0.1:{port}"},
      {"port only through Port", "", true, "http://127.0.0.1/cgi-bin/xmhscgi?x=1",
       "/cgi-bin/xmhscgi?x=1", "127.0.0.1:{port}"},
      {"no path at all", "", false, "http://127.0.0.1:{port}", "/", "127.0.0.1:{port}"},
      {"# in the parameters", "", false, "http://127.0.0.1:{port}/cgi-bin/xmhscgi?message=a#b%20c",
       "/cgi-bin/xmhscgi?message=a", "127.0.0.1:{port}"},
      {"# in the document", "", false, "http://127.0.0.1:{port}/dir/doc.html#top", "/dir/doc.html",
       "127.0.0.1:{port}"},
      {"backslashes", "", false, "http:\\\\127.0.0.1:{port}\\cgi-bin\\xmhscgi?message=a\\b",
       "/cgi-bin/xmhscgi?message=a/b", "127.0.0.1:{port}"},
      {"user information is not sent", "", false, "http://user:secret@127.0.0.1:{port}/x", "/x",
       "127.0.0.1:{port}"},
      {"no encoding of the target", "", false, "http://127.0.0.1:{port}/a b?m=%41 c\xE9",
       "/a b?m=%41 c\xE9", "127.0.0.1:{port}"},
      {"host name as written", "", false, "http://LocalHost:{port}/x", "/x", "LocalHost:{port}"},
      {"leading zeros are decimal", "", false, "http://0127.000.0.01:{port}/x", "/x",
       "0127.000.0.01:{port}"},
      {"no scheme: host and port from the settings", "127.0.0.1", true, "/cgi-bin/xmhscgi?a=1",
       "/cgi-bin/xmhscgi?a=1", "127.0.0.1:{port}"},
      {"another scheme with a port", "", false, "ftp://127.0.0.1:{port}/pub/f.txt", "/pub/f.txt",
       "127.0.0.1:{port}"},
      {"another scheme, port through Port", "", true, "ftp://127.0.0.1/f", "/f",
       "127.0.0.1:{port}"},
      {"protocol version 1.0", "", false, "http://127.0.0.1:{port}/x", "/x", "127.0.0.1:{port}",
       "1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server(Answer({{ProtocolBytes("answers/ok.txt")}}, true));
    THttpClient client;
    if (!c.setHost.empty()) client.SetHost(WithPort(c.setHost, server.Port()));
    if (c.setPort) client.SetPort(server.Port());
    client.ProtocolVersion = c.version;
    const Outcome outcome = Fetch(client, WithPort(c.url, server.Port()));
    EXPECT_TRUE(outcome.Returned) << Describe(outcome);
    if (!outcome.Returned) continue;
    EXPECT_EQ(outcome.Body, "ok");
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.size() != 1) continue;
    EXPECT_EQ(requests[0],
              RequestBytes(c.target, WithPort(c.hostHeader, server.Port()), c.version));
    // The connection target follows the URL.
    EXPECT_EQ(client.Port(), server.Port());
    const std::string host = SplitUrl(WithPort(c.url, server.Port())).Host;
    EXPECT_EQ(client.Host(), host.empty() ? c.setHost : host);
  }
}

TEST_F(HttpClientTest, HostHeaderLeavesOutPort80) {
  if (!MayBindPrivilegedPorts()) GTEST_SKIP() << "listening on port 80 needs root";
  struct Case {
    std::string setHost;
    std::string url;
    std::string hostHeader;
  } cases[] = {
      {"localhost", "http://localhost/cgi-bin/xmhscgi?password=KRVOT", "localhost"},
      {"", "http://127.0.0.1:80/x", "127.0.0.1"},
      {"", "http://LOCALHOST/", "LOCALHOST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::unique_ptr<LoopbackServer> server;
    try {
      server =
          std::make_unique<LoopbackServer>(Answer({{ProtocolBytes("answers/ok.txt")}}, true), 80);
    } catch (const std::runtime_error& failure) {
      GTEST_SKIP() << "port 80 is taken: " << failure.what();
    }
    THttpClient client;
    if (!c.setHost.empty()) client.SetHost(c.setHost);
    client.SetPort(80);
    const Outcome outcome = Fetch(client, c.url);
    EXPECT_TRUE(outcome.Returned) << Describe(outcome);
    if (!outcome.Returned) continue;
    const auto requests = server->Requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.size() != 1) continue;
    const tUrl url = SplitUrl(c.url);
    EXPECT_EQ(requests[0], RequestBytes(url.Path + url.Document + url.Params, c.hostHeader));
  }
}

TEST_F(HttpClientTest, BodyFramedByLengthChunksOrCloseIsReturnedAsSent) {
  const std::string head200 = "HTTP/1.1 200 OK\r\n";
  const std::string binary("\0\xFF\r\n\x7F", 5);
  const std::string large = Pattern(100000);
  struct Case {
    std::string what;
    std::vector<ServerStep> steps;
    bool holdOpen;
    std::string body;
    std::int32_t status = 200;
  } cases[] = {
      {"content length 24", {{head200 + "Content-Length: 24\r\n\r\n" + kMarker}}, true, kMarker},
      {"content length shorter than what follows",
       {{head200 + "Content-Length: 5\r\n\r\nHelloWorld"}},
       true,
       "Hello"},
      {"content length in another case, padded",
       {{head200 + "content-LENGTH:   3  \r\n\r\nabcdef"}},
       true,
       "abc"},
      {"until the close",
       {{head200 + "Content-Type: text/plain\r\n\r\nfirst part, ", 100ms}, {"second part"}},
       false,
       "first part, second part"},
      {"content length that is no number: until the close",
       {{head200 + "Content-Length: many\r\n\r\nall ", 50ms}, {"of it"}},
       false,
       "all of it"},
      {"chunked 18 then 0",
       {{head200 + "Transfer-Encoding: chunked\r\n\r\n18\r\n" + kMarker + "\r\n0\r\n\r\n"}},
       true,
       kMarker},
      {"chunked size line 18;ext=1 reads as 0",
       {{head200 + "Transfer-Encoding: chunked\r\n\r\n18;ext=1\r\n" + kMarker + "\r\n0\r\n\r\n"}},
       true,
       ""},
      {"chunks over several sends, hex in both cases",
       {{head200 + "Transfer-Encoding: chunked\r\n\r\nA\r\n0123", 50ms},
        {"456789\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n", 50ms},
        {"0\r\n\r\n"}},
       true,
       "0123456789abcdefghijklmnopqrstuvwxyz"},
      {"chunk size with a blank after it",
       {{head200 + "Transfer-Encoding: chunked\r\n\r\n3 \r\nabc\r\n0\r\n\r\n"}},
       true,
       "abc"},
      {"Chunked in capitals is no chunking: until the close",
       {{head200 + "Transfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n", 50ms}, {"0\r\n\r\n"}},
       false,
       "3\r\nabc\r\n0\r\n\r\n"},
      {"content length wins over chunked",
       {{head200 + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc"}},
       true,
       "abc"},
      {"100 Continue, then 200",
       {{"HTTP/1.1 100 Continue\r\n\r\n", 50ms},
        {head200 + "Content-Length: 24\r\n\r\n" + kMarker}},
       true,
       kMarker},
      {"two interim responses in one send",
       {{"HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + head200 +
         "Content-Length: 2\r\n\r\nok"}},
       true,
       "ok"},
      {"204 has no body", {{"HTTP/1.1 204 No Content\r\n\r\n"}}, true, "", 204},
      {"content length 0", {{head200 + "Content-Length: 0\r\n\r\n"}}, true, ""},
      {"bare LF line ends", {{"HTTP/1.1 200 OK\nContent-Length: 3\n\nxyz"}}, true, "xyz"},
      {"bytes unchanged", {{head200 + "Content-Length: 5\r\n\r\n" + binary}}, true, binary},
      {"a body over many blocks",
       {{head200 + "Content-Length: 100000\r\n\r\n" + large.substr(0, 40000), 50ms},
        {large.substr(40000)}},
       true,
       large},
      {"content length cut short by the close: every byte that came is kept",
       {{head200 + "Content-Length: 100\r\n\r\n", 50ms}, {std::string(30, 'k')}},
       false,
       std::string(30, 'k')},
      {"an empty Location is no redirect",
       {{head200 + "Location: \r\nContent-Length: 2\r\n\r\nok"}},
       true,
       "ok"},
      {"blanks around the code",
       {{"HTTP/1.1   201   Created\r\nContent-Length: 1\r\n\r\n!"}},
       true,
       "!",
       201},
      {"HTTP/1.0 status line",
       {{"HTTP/1.0 299 Whatever\r\nContent-Length: 1\r\n\r\n?"}},
       true,
       "?",
       299},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server(Answer(c.steps, c.holdOpen));
    THttpClient client;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/cgi-bin/xmhscgi");
    EXPECT_TRUE(outcome.Returned) << Describe(outcome);
    if (!outcome.Returned) continue;
    EXPECT_EQ(outcome.Body, c.body) << Printable(outcome.Body);
    EXPECT_EQ(client.Response().StatusCode, c.status);
    // A held connection must not have been waited on until the time ran out.
    EXPECT_LT(outcome.Elapsed, 2000ms);
  }
}

TEST_F(HttpClientTest, OtherOutcomesRaiseTheirFailure) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string httpError = "EHTTPProtocolException";
  const std::string closed = "EConnClosedGracefully";
  const std::string closedText = "Connection Closed Gracefully.";
  struct Case {
    std::string what;
    std::vector<ServerStep> steps;
    bool holdOpen;
    std::string className;
    std::string message;
    int code = 0;  // the status code of a protocol failure
    std::string errorBody = "";
  } cases[] = {
      {"302 with Location",
       {{"HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n"}},
       true,
       httpError,
       "HTTP/1.1 302 Found",
       302},
      {"301 without Location",
       {{"HTTP/1.1 301 Moved Permanently\r\nContent-Length: 5\r\n\r\nmoved"}},
       true,
       httpError,
       "HTTP/1.1 301 Moved Permanently",
       301,
       "moved"},
      {"200 with Location",
       {{"HTTP/1.1 200 OK\r\nLocation: /other\r\nContent-Length: 2\r\n\r\nok"}},
       true,
       httpError,
       "HTTP/1.1 200 OK",
       200,
       "ok"},
      {"304",
       {{"HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n"}},
       true,
       httpError,
       "HTTP/1.1 304 Not Modified",
       304},
      {"500 with a body",
       {{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 16\r\n\r\nGateway exploded"}},
       true,
       httpError,
       "HTTP/1.1 500 Internal Server Error",
       500,
       "Gateway exploded"},
      {"404 with a chunked body",
       {{"HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n8\r\nnot here\r\n0\r\n\r\n"}},
       true,
       httpError,
       "HTTP/1.1 404 Not Found",
       404,
       "not here"},
      {"401 with a body until the close",
       {{"HTTP/1.0 401 Unauthorized\r\n\r\nwho ", 50ms}, {"are you"}},
       false,
       httpError,
       "HTTP/1.0 401 Unauthorized",
       401,
       "who are you"},
      {"100 Continue, then 500",
       {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Internal Server Error\r\n"
         "Content-Length: 3\r\n\r\nbad"}},
       true,
       httpError,
       "HTTP/1.1 500 Internal Server Error",
       500,
       "bad"},
      {"garbage status line", {{"garbage\r\n\r\n"}}, false, httpError, "garbage", -1},
      {"status without a number", {{"HTTP/1.1 OK\r\n\r\n"}}, false, httpError, "HTTP/1.1 OK", -1},
      {"status with letters in the number",
       {{"HTTP/1.1 2OO OK\r\n\r\n"}},
       false,
       httpError,
       "HTTP/1.1 2OO OK",
       -1},
      {"a server that reads the request and closes", {}, false, closed, closedText},
      {"closed inside the status line", {{"HTTP/1.1 200 O"}}, false, closed, closedText},
      {"200 closed inside the headers",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 24\r\n"}},
       false,
       "ENetException",
       "Undefined situation"},
      {"503 closed inside the headers",
       {{"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n"}},
       false,
       httpError,
       "HTTP/1.1 503 Service Unavailable",
       503},
      {"closed inside chunk data", {{chunked, 50ms}, {"18\r\nMessage"}}, false, closed, closedText},
      {"closed before the next size line",
       {{chunked, 50ms}, {"5\r\nhello\r\n"}},
       false,
       closed,
       closedText},
      {"closed inside a size line",
       {{chunked, 50ms}, {"5\r\nhello\r\n1"}},
       false,
       closed,
       closedText},
      {"closed before the line that ends the body",
       {{chunked, 50ms}, {"5\r\nhello\r\n0\r\n"}},
       false,
       closed,
       closedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server(Answer(c.steps, c.holdOpen));
    THttpClient client;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/cgi-bin/xmhscgi");
    EXPECT_EQ(outcome.ClassName, c.className) << Describe(outcome);
    EXPECT_EQ(outcome.Message, c.message) << Describe(outcome);
    if (c.className == httpError) {
      EXPECT_EQ(outcome.ErrorCode, c.code);
      EXPECT_EQ(outcome.ErrorBody, c.errorBody);
      EXPECT_EQ(client.Response().StatusLine, c.message);
      EXPECT_EQ(client.Response().StatusCode, c.code);
      // The 2-second read time-out of the failing response is put back.
      EXPECT_EQ(client.ReadTimeout, 0);
    }
    EXPECT_LT(outcome.Elapsed, 2000ms);
  }
}

TEST_F(HttpClientTest, ResetByThePeerRaisesSocketError10054) {
  struct Case {
    std::string what;
    std::vector<ServerStep> steps;
  } cases[] = {
      {"reset instead of an answer", {}},
      {"reset inside the head", {{"HTTP/1.1 200 OK\r\nContent-", 50ms}}},
      {"reset inside a body until the close", {{"HTTP/1.1 200 OK\r\n\r\npartial", 50ms}}},
      {"reset inside a counted body", {{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart", 50ms}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerScript script = Answer(c.steps, false);
    script.ResetAtEnd = true;
    LoopbackServer server(script);
    THttpClient client;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
    EXPECT_EQ(outcome.ClassName, "ESocketError") << Describe(outcome);
    EXPECT_EQ(outcome.Message, "Socket Error # 10054\r\nConnection reset by peer.");
    EXPECT_EQ(outcome.ErrorCode, 10054);
  }
}

TEST_F(HttpClientTest, ResponseRecordKeepsStatusHeadersAndLength) {
  LoopbackServer server(Answer({{"HTTP/1.1 200 OK\r\n"
                                 "X-AB: longer name\r\n"
                                 "x-a:   first  \r\n"
                                 "X-A: second\r\n"
                                 "Content-Length: 4\r\n"
                                 "\r\n"
                                 "body"}},
                               true));
  THttpClient client;
  const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
  ASSERT_TRUE(outcome.Returned) << Describe(outcome);
  const tHttpResponse& response = client.Response();
  EXPECT_EQ(response.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.ContentLength, 4);
  EXPECT_TRUE(response.HasContentLength());
  EXPECT_EQ(response.RawHeaders, (std::vector<std::string>{"X-AB: longer name", "x-a:   first  ",
                                                           "X-A: second", "Content-Length: 4"}));
  EXPECT_EQ(response.Header("X-A"), "first");
  EXPECT_EQ(response.Header("x-ab"), "longer name");
  EXPECT_EQ(response.Header("content-length"), "4");
  EXPECT_EQ(response.Header("X-Missing"), "");
}

TEST_F(HttpClientTest, OverlongLinesAndHeadsRaiseMaxLineLengthExceeded) {
  const std::string head200 = "HTTP/1.1 200 OK\r\n";
  const std::string ok = "Content-Length: 2\r\n\r\nok";
  // A header line of the given length, counted before the LF with its CR.
  auto line = [](std::size_t length) { return "X-Long: " + std::string(length - 9, 'a') + "\r\n"; };
  // Header lines of 100 bytes each, LF included.
  auto pad = [](std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) lines += "X-Pad: " + std::string(91, 'p') + "\r\n";
    return lines;
  };
  const std::string exceeded = "EReadLnMaxLineLengthExceeded";
  struct Case {
    std::string what;
    std::vector<ServerStep> steps;
    std::string repeat;
    std::size_t maxLineLength;
    std::string className;  // empty: the body "ok" comes back
  } cases[] = {
      {"a header line of 16384", {{head200 + line(16384) + ok}}, "", 16384, ""},
      {"a header line of 16385", {{head200 + line(16385) + ok}}, "", 16384, exceeded},
      {"a bare-LF line of 16384",
       {{head200 + "X-Long: " + std::string(16376, 'a') + "\n" + ok}},
       "",
       16384,
       ""},
      {"a bare-LF line of 16385",
       {{head200 + "X-Long: " + std::string(16377, 'a') + "\n" + ok}},
       "",
       16384,
       exceeded},
      {"a status line over the bound",
       {{"HTTP/1.1 200 " + std::string(20000, 'O') + "\r\n" + ok}},
       "",
       16384,
       exceeded},
      {"a chunk-size line over the bound",
       {{head200 + "Transfer-Encoding: chunked\r\n\r\n2" + std::string(16384, ' ') +
         "\r\nok\r\n0\r\n\r\n"}},
       "",
       16384,
       exceeded},
      {"a line that never ends", {{head200 + "X-Endless: "}}, "aaaaaaaaaaaaaaaa", 16384, exceeded},
      {"a shorter bound of the client", {{head200 + line(65) + ok}}, "", 64, exceeded},
      {"a head of 60000 bytes", {{head200 + pad(600) + ok}}, "", 16384, ""},
      {"two heads of 40000 bytes: the bound is per head",
       {{"HTTP/1.1 100 Continue\r\n" + pad(400) + "\r\n" + head200 + pad(400) + ok}},
       "",
       16384,
       ""},
      {"a head of 70000 bytes", {{head200 + pad(700) + ok}}, "", 16384, exceeded},
      {"a head that never ends", {{head200}}, "X-Pad: aaaa\r\n", 16384, exceeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerScript script = Answer(c.steps, true);
    script.Repeat = c.repeat;
    LoopbackServer server(script);
    THttpClient client;
    client.Limits.MaxLineLength = c.maxLineLength;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
    if (c.className.empty()) {
      EXPECT_TRUE(outcome.Returned) << Describe(outcome);
      if (!outcome.Returned) continue;
      EXPECT_EQ(outcome.Body, "ok");
    } else {
      EXPECT_EQ(outcome.ClassName, c.className) << Describe(outcome);
      EXPECT_EQ(outcome.Message, "Max line length exceeded.") << Describe(outcome);
    }
    // Ended by the bound, not by the 30-second waits; Wine on a busy machine needs some seconds
    // for the endless head.
    EXPECT_LT(outcome.Elapsed, 10000ms);
  }
}

TEST_F(HttpClientTest, BodyBeyondTheBoundIsCutAndTheConnectionClosed) {
  const std::size_t mebibyte = 1024 * 1024;
  const std::string head200 = "HTTP/1.1 200 OK\r\n";
  const std::string pattern = Pattern(5000);
  struct Case {
    std::string what;
    std::vector<ServerStep> steps;
    std::string repeat;
    std::size_t maxBodyBytes;
    std::string body;
    bool connected;
  } cases[] = {
      {"endless until the close",
       {{head200 + "\r\n"}},
       std::string(4096, 'x'),
       mebibyte,
       std::string(mebibyte, 'x'),
       false},
      {"content length above the bound",
       {{head200 + "Content-Length: 5000000\r\n\r\n"}},
       std::string(4096, 'x'),
       mebibyte,
       std::string(mebibyte, 'x'),
       false},
      {"endless chunks",
       {{head200 + "Transfer-Encoding: chunked\r\n\r\n"}},
       "1000\r\n" + std::string(4096, 'y') + "\r\n",
       mebibyte,
       std::string(mebibyte, 'y'),
       false},
      {"a shorter bound keeps the first bytes",
       {{head200 + "Content-Length: 5000\r\n\r\n" + pattern}},
       "",
       1000,
       pattern.substr(0, 1000),
       false},
      {"a body of exactly the bound is whole",
       {{head200 + "Content-Length: 5000\r\n\r\n" + pattern}},
       "",
       5000,
       pattern,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerScript script = Answer(c.steps, true);
    script.Repeat = c.repeat;
    LoopbackServer server(script);
    THttpClient client;
    client.Limits.MaxBodyBytes = c.maxBodyBytes;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
    EXPECT_TRUE(outcome.Returned) << Describe(outcome);
    if (!outcome.Returned) continue;
    EXPECT_EQ(outcome.Body.size(), c.body.size());
    EXPECT_TRUE(outcome.Body == c.body) << Printable(outcome.Body);
    EXPECT_EQ(client.IsConnected(), c.connected);
    // The server sees the connection go instead of being left to fill it.
    if (!c.connected) {
      EXPECT_TRUE(server.WaitForPeerClosures(1, 3000ms));
    }
  }
}

TEST_F(HttpClientTest, FailingResponseWithAnEndlessBodyKeepsTheBoundOfIt) {
  ServerScript script = Answer({{"HTTP/1.1 500 Internal Server Error\r\n\r\n"}}, true);
  script.Repeat = std::string(4096, 'e');
  LoopbackServer server(script);
  THttpClient client;
  const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
  EXPECT_EQ(outcome.ClassName, "EHTTPProtocolException") << Describe(outcome);
  EXPECT_EQ(outcome.Message, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(outcome.ErrorBody.size(), 1024u * 1024u);
  EXPECT_EQ(outcome.ErrorBody.find_first_not_of('e'), std::string::npos);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(HttpClientTest, SilentPeerAfterAFailingHeadEndsAfterTwoSeconds) {
  LoopbackServer server(
      Answer({{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 10\r\n\r\nabc"}}, true));
  THttpClient client;
  const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
  EXPECT_EQ(outcome.ClassName, "EReadTimeout") << Describe(outcome);
  EXPECT_EQ(outcome.Message, "Read Timeout");
  // 2000 ms of silence, well before the wait bound of 5000 ms.
  EXPECT_GE(outcome.Elapsed, 1900ms);
  EXPECT_LT(outcome.Elapsed, 3500ms);
}

TEST_F(HttpClientTest, SilentPeerEndsAtTheShorterOfWaitBoundAndReadTimeout) {
  struct Case {
    std::string what;
    std::vector<ServerStep> steps;
    int waitMilliseconds;
    std::int32_t readTimeout;
  } cases[] = {
      {"no answer, wait bound", {}, 300, 0},
      {"no answer, read time-out below the wait bound", {}, 5000, 300},
      {"no answer, wait bound below the read time-out", {}, 300, 5000},
      {"silent inside the head", {{"HTTP/1.1 200 OK\r\nContent-Le"}}, 300, 0},
      {"silent inside the body", {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}}, 300, 0},
      {"silent inside a chunk",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"}},
       300,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server(Answer(c.steps, true));
    HttpLimits.WaitMilliseconds = c.waitMilliseconds;
    THttpClient client;
    HttpLimits.WaitMilliseconds = 5000;  // the client keeps the value it was created with
    client.ReadTimeout = c.readTimeout;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
    EXPECT_EQ(outcome.ClassName, "EReadTimeout") << Describe(outcome);
    EXPECT_EQ(outcome.Message, "Read Timeout");
    EXPECT_GE(outcome.Elapsed, 250ms);
    EXPECT_LT(outcome.Elapsed, 1500ms);
  }
}

TEST_F(HttpClientTest, DrippingPeerEndsAtTheExchangeBound) {
  struct Case {
    std::string what;
    std::vector<ServerStep> steps;
    std::string repeat;
  } cases[] = {
      {"a byte of the head every 200 ms", Drip("HTTP/1.1 200 OK\r\nX-Drip: ", 200ms), ""},
      {"a byte of the body every 200 ms",
       Drip("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 200ms), ""},
      {"interim responses without end", {}, "HTTP/1.1 100 Continue\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerScript script = Answer(c.steps, true);
    script.Repeat = c.repeat;
    LoopbackServer server(script);
    THttpClient client;
    client.Limits.WaitMilliseconds = 500;
    client.Limits.ExchangeMilliseconds = 1500;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
    EXPECT_EQ(outcome.ClassName, "EReadTimeout") << Describe(outcome);
    EXPECT_EQ(outcome.Message, "Read Timeout");
    EXPECT_GE(outcome.Elapsed, 1400ms);
    EXPECT_LT(outcome.Elapsed, 3000ms);
  }
}

TEST_F(HttpClientTest, ConnectFailuresRaiseSocketErrors) {
  LoopbackServer server(Answer({{ProtocolBytes("answers/ok.txt")}}, true));
  struct Case {
    std::string url;
    std::string className;
    std::string message;
    int code;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", "ESocketError",
       "Socket Error # 10061\r\nConnection refused.", 10061},
      {"http://no-such-host.invalid/cgi-bin/xmhscgi?x=1", "ESocketError",
       "Socket Error # 11001\r\nHost not found.", 11001},
      {"http://1.2.3.256/x", "ESocketError",
       "Socket Error # 10049\r\nCannot assign requested address.", 10049},
      {"http://0127.0.0.300/x", "ESocketError",
       "Socket Error # 10049\r\nCannot assign requested address.", 10049},
      {"http://127.1:" + std::to_string(ClosedPort()) + "/x", "ESocketError",
       "Socket Error # 10049\r\nCannot assign requested address.", 10049},
      {"http://127.0.0.1.:" + std::to_string(ClosedPort()) + "/x", "ESocketError",
       "Socket Error # 10049\r\nCannot assign requested address.", 10049},
      {"http://127.0.0.1:70000/x", "ESocketError",
       "Socket Error # 10049\r\nCannot assign requested address.", 10049},
      {"http://127.0.0.1:8o8o/x", "EConvertError", "'8o8o' is not a valid integer value", 0},
      // A host in brackets that holds no IPv6 address is refused before any lookup.
      {"http://[::1/x", "EInvalidHostAddress",
       "The host [::1 is no IPv6 address in brackets; write one as in [2001:db8::1] or "
       "[2001:db8::1]:8080",
       0},
      {"http://[::1]x/", "EInvalidHostAddress",
       "The host [::1]x is no IPv6 address in brackets; write one as in [2001:db8::1] or "
       "[2001:db8::1]:8080",
       0},
      {"http://[zz::1]:8080/", "EInvalidHostAddress",
       "The host [zz::1] is no IPv6 address in brackets; write one as in [2001:db8::1] or "
       "[2001:db8::1]:8080",
       0},
      {"http://[]/", "EInvalidHostAddress",
       "The host [] is no IPv6 address in brackets; write one as in [2001:db8::1] or "
       "[2001:db8::1]:8080",
       0},
      {"http://[::1]:8o8o/x", "EConvertError", "'8o8o' is not a valid integer value", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    THttpClient client;
    const Outcome outcome = Fetch(client, c.url);
    EXPECT_EQ(outcome.ClassName, c.className) << Describe(outcome);
    EXPECT_EQ(outcome.Message, c.message) << Describe(outcome);
    EXPECT_EQ(outcome.ErrorCode, c.code);
    EXPECT_FALSE(client.IsConnected());
    // The client is still usable after the failure.
    const Outcome next = Fetch(client, "http://" + server.HostAndPort() + "/");
    EXPECT_TRUE(next.Returned) << Describe(next);
    EXPECT_EQ(next.Body, "ok");
  }
}

// An IPv6 gateway: the connection goes to [::1], the Host header carries the brackets (and the
// port unless it is 80), and a refused connection reads as for IPv4.
TEST_F(HttpClientTest, AnIPv6HostIsReachedAndNamedInBrackets) {
  if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback [::1] to listen on";
  ServerScript script = Answer({{ProtocolBytes("answers/ok.txt")}}, true);
  script.IPv6 = true;
  LoopbackServer server(script);
  const std::string port = std::to_string(server.Port());
  const std::pair<std::string, std::string> cases[] = {
      {"http://[::1]:" + port + "/cgi-bin/xmhscgi?a=1", "[::1]:" + port},
      {"http://[0:0:0:0:0:0:0:1]:" + port + "/cgi-bin/xmhscgi?a=1", "[0:0:0:0:0:0:0:1]:" + port},
  };
  for (const auto& [url, hostHeader] : cases) {
    SCOPED_TRACE(url);
    THttpClient client;
    const Outcome outcome = Fetch(client, url);
    EXPECT_TRUE(outcome.Returned) << Describe(outcome);
    EXPECT_EQ(outcome.Body, "ok");
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], RequestBytes("/cgi-bin/xmhscgi?a=1", "[::1]:" + port));
  EXPECT_EQ(requests[1], RequestBytes("/cgi-bin/xmhscgi?a=1", "[0:0:0:0:0:0:0:1]:" + port));

  std::uint16_t closed = 0;
  {
    LoopbackServer gone(script);
    closed = gone.Port();
  }
  THttpClient client;
  const Outcome refused = Fetch(client, "http://[::1]:" + std::to_string(closed) + "/x");
  EXPECT_EQ(refused.ClassName, "ESocketError") << Describe(refused);
  EXPECT_EQ(refused.Message, "Socket Error # 10061\r\nConnection refused.");
}

TEST_F(HttpClientTest, ConnectingEndsAtTheConnectBound) {
  StalledListener stalled;
  if (!stalled.Ready()) GTEST_SKIP() << "no stalled port on this system: " << stalled.Why();
  HttpLimits.ConnectMilliseconds = 300;
  THttpClient client;
  const Outcome outcome =
      Fetch(client, "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/cgi-bin/xmhscgi");
  EXPECT_EQ(outcome.ClassName, "ESocketError") << Describe(outcome);
  EXPECT_EQ(outcome.Message, "Socket Error # 10060\r\nConnection timed out.");
  EXPECT_EQ(outcome.ErrorCode, 10060);
  EXPECT_GE(outcome.Elapsed, 250ms);
  EXPECT_LT(outcome.Elapsed, 1500ms);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(HttpClientTest, NameLookupSharesTheConnectBound) {
  LoopbackServer server(Answer({{ProtocolBytes("answers/ok.txt")}}, true));
  HttpLimits.ConnectMilliseconds = 600;
  struct Case {
    milliseconds pause;
    bool returned;
    milliseconds atLeast, below;
  } cases[] = {
      {100ms, true, 100ms, 3000ms},    // a slow resolver that answers in time
      {5000ms, false, 550ms, 2500ms},  // one that stalls: the lookup is given up at the bound
  };
  for (const auto& c : cases) {
    const std::string url =
        "http://" + StalledName(c.pause) + ":" + std::to_string(server.Port()) + "/x";
    SCOPED_TRACE(url);
    THttpClient client;
    const Outcome outcome = Fetch(client, url);
    EXPECT_EQ(outcome.Returned, c.returned) << Describe(outcome);
    if (c.returned) {
      EXPECT_EQ(outcome.Body, "ok");
    } else {
      EXPECT_EQ(outcome.ClassName, "ESocketError");
      EXPECT_EQ(outcome.Message, "Socket Error # 10060\r\nConnection timed out.");
      EXPECT_EQ(outcome.ErrorCode, 10060);
      EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_GE(outcome.Elapsed, c.atLeast);
    EXPECT_LT(outcome.Elapsed, c.below);
  }
}

TEST_F(HttpClientTest, SchemesWithoutATransportFailBeforeConnecting) {
  struct Case {
    std::string url;
    std::string className;
    std::string message;
  } cases[] = {
      {"https://127.0.0.1:{port}/x", "ETransportInvalid", "Transport value is not valid"},
      {"HTTPS://127.0.0.1:{port}/x", "ETransportInvalid", "Transport value is not valid"},
      {"https://127.0.0.1/x", "ETransportInvalid", "Transport value is not valid"},
      {"ftp://127.0.0.1/pub/f.txt", "EUnknownProtocol", ""},
      {"gopher://127.0.0.1/x", "EUnknownProtocol", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    LoopbackServer server(Answer({{ProtocolBytes("answers/ok.txt")}}, true));
    THttpClient client;
    const Outcome outcome = Fetch(client, WithPort(c.url, server.Port()));
    EXPECT_EQ(outcome.ClassName, c.className) << Describe(outcome);
    EXPECT_EQ(outcome.Message, c.message);
    EXPECT_FALSE(client.IsConnected());
    std::this_thread::sleep_for(100ms);  // a connection would have been taken by now
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST_F(HttpClientTest, ConnectionStaysOpenUnlessTheResponseSaysClose) {
  struct Case {
    std::string what;
    std::string headers;
    bool serverCloses;
    bool connected;
  } cases[] = {
      {"no connection header", "Content-Length: 2\r\n", false, true},
      {"keep-alive", "Connection: keep-alive\r\nContent-Length: 2\r\n", false, true},
      {"Connection: close", "Connection: close\r\nContent-Length: 2\r\n", false, false},
      {"Connection: CLOSE, padded", "Connection:   CLOSE  \r\nContent-Length: 2\r\n", false, false},
      {"Proxy-Connection: Close", "Proxy-Connection: Close\r\nContent-Length: 2\r\n", false, false},
      {"body until the server's close", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server(
        Answer({{"HTTP/1.1 200 OK\r\n" + c.headers + "\r\n", 50ms}, {"ok"}}, !c.serverCloses));
    THttpClient client;
    const Outcome outcome = Fetch(client, "http://" + server.HostAndPort() + "/");
    EXPECT_TRUE(outcome.Returned) << Describe(outcome);
    if (!outcome.Returned) continue;
    EXPECT_EQ(outcome.Body, "ok");
    EXPECT_EQ(client.IsConnected(), c.connected);
    client.CloseConnection();
    EXPECT_FALSE(client.IsConnected());
    client.CloseConnection();  // closing twice does nothing
    EXPECT_FALSE(client.IsConnected());
    if (!c.serverCloses) {
      EXPECT_TRUE(server.WaitForPeerClosures(1, 2000ms));
    }
  }
}

TEST_F(HttpClientTest, OpenConnectionCarriesTheNextRequestToTheSameServer) {
  // The second answer waits until the second request has had time to arrive.
  LoopbackServer server(Answer({{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none", 300ms},
                                {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"}},
                               true));
  THttpClient client;
  const std::string url = "http://" + server.HostAndPort() + "/cgi-bin/xmhscgi?n=";
  const Outcome first = Fetch(client, url + "1");
  ASSERT_TRUE(first.Returned) << Describe(first);
  EXPECT_EQ(first.Body, "one");
  ASSERT_TRUE(client.IsConnected());
  const Outcome second = Fetch(client, url + "2");
  ASSERT_TRUE(second.Returned) << Describe(second);
  EXPECT_EQ(second.Body, "two");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], RequestBytes("/cgi-bin/xmhscgi?n=1", server.HostAndPort()) +
                             RequestBytes("/cgi-bin/xmhscgi?n=2", server.HostAndPort()));
}

TEST_F(HttpClientTest, UrlWithoutHostGoesWhereTheLastUrlWent) {
  // The connection target the first URL set is the default of the second, which has none.
  LoopbackServer server(Answer({{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none", 300ms},
                                {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"}},
                               true));
  THttpClient client;
  client.SetHost("no-such-host.invalid");
  const Outcome first = Fetch(client, "http://" + server.HostAndPort() + "/a");
  ASSERT_TRUE(first.Returned) << Describe(first);
  EXPECT_EQ(client.Host(), "127.0.0.1");
  EXPECT_EQ(client.Port(), server.Port());
  const Outcome second = Fetch(client, "/b?x=1");
  ASSERT_TRUE(second.Returned) << Describe(second);
  EXPECT_EQ(second.Body, "two");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], RequestBytes("/a", server.HostAndPort()) +
                             RequestBytes("/b?x=1", server.HostAndPort()));
}

TEST_F(HttpClientTest, AnotherServerClosesTheOpenConnection) {
  const ServerScript script = Answer({{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"}}, true);
  LoopbackServer first(script);
  LoopbackServer second(script);
  THttpClient client;
  ASSERT_TRUE(Fetch(client, "http://" + first.HostAndPort() + "/").Returned);
  ASSERT_TRUE(client.IsConnected());
  const Outcome outcome = Fetch(client, "http://" + second.HostAndPort() + "/");
  ASSERT_TRUE(outcome.Returned) << Describe(outcome);
  EXPECT_TRUE(first.WaitForPeerClosures(1, 2000ms));
  EXPECT_EQ(client.Port(), second.Port());
  EXPECT_EQ(first.Requests().size(), 1u);
  ASSERT_EQ(second.Requests().size(), 1u);
  EXPECT_EQ(second.Requests()[0], RequestBytes("/", second.HostAndPort()));
}

TEST(HttpRequestBytes, TheRequestSaysItsMethodHeadersAndBody) {
  tHttpRequest post;
  post.Method = "POST";
  post.ContentType = "application/json";
  post.Accept = "";
  post.Headers = {"X-Scope-OrgID: ops"};
  post.Body = "[{\"labels\":{}}]\r\n";
  struct Case {
    std::string what;
    tHttpRequest request;
    std::string target;
    std::string bytes;
  } cases[] = {
      {"a plain GET is the page's request",
       {.Url = "http://h:81/x?a=1"},
       "/x?a=1",
       PageRequestBytes("/x?a=1", "h:81")},
      {"a POST with its own headers and a counted body", post, "/api/v2/alerts",
       ProtocolBytes("requests/post.txt", {{"host", "h:81"}})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HttpRequestBytes(c.request, c.target, "h:81", "1.1"), c.bytes) << c.what;
}

TEST(HttpRequestBytes, ARequestThatWouldBreakItsLinesIsRefused) {
  const std::string method =
      "The request's method is empty or holds a blank or a control character.";
  struct Case {
    std::string what;
    tHttpRequest request;
    std::string message;
  } cases[] = {
      {"no method", {.Method = ""}, method},
      {"a blank in the method", {.Method = "GET /x"}, method},
      {"a line end in the method", {.Method = "GET\r\n"}, method},
      {"a DEL in the method", {.Method = "GET\x7F"}, method},
      {"HEAD, whose answer frames no body",
       {.Method = "HEAD"},
       "The client reads a body after every head: HEAD is not supported."},
      {"a CR LF in the content type",
       {.ContentType = "text/html\r\nX-Injected: 1"},
       "The request's Content-Type header holds a line break."},
      {"an LF in Accept", {.Accept = "*/*\n"}, "The request's Accept header holds a line break."},
      {"a CR in the user agent",
       {.UserAgent = "agent\r"},
       "The request's User-Agent header holds a line break."},
      {"a further header with two lines",
       {.Headers = {"X-A: 1", "X-B: 2\r\nX-C: 3"}},
       "A header line of the request holds a line break."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      HttpRequestBytes(c.request, "/", "h", "1.1");
      ADD_FAILURE() << "no failure";
    } catch (const EInvalidHttpRequest& failure) {
      EXPECT_EQ(failure.ClassName(), "EInvalidHttpRequest");
      EXPECT_EQ(failure.Message(), c.message);
    }
  }
}

TEST_F(HttpClientTest, PerformSendsTheRequestItIsGiven) {
  LoopbackServer server(Answer({{ProtocolBytes("answers/ok.txt")}}, true));
  tHttpRequest request;
  request.Method = "POST";
  request.Url = "http://" + server.HostAndPort() + "/api/v2/alerts";
  request.ContentType = "application/json";
  request.Accept = "";
  request.Headers = {"X-Scope-OrgID: ops"};
  request.Body = "[{\"labels\":{}}]\r\n";
  {
    THttpClient client;
    EXPECT_EQ(client.Perform(request), "ok");
    EXPECT_EQ(client.Response().StatusLine, "HTTP/1.1 200 OK");
  }
  EXPECT_TRUE(server.WaitForPeerClosures(1, 2000ms));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], ProtocolBytes("requests/post.txt", {{"host", server.HostAndPort()}}));

  // A request that cannot be sent is refused before any connection.
  request.Headers = {"X-A: 1\nX-B: 2"};
  THttpClient client;
  EXPECT_THROW(client.Perform(request), EInvalidHttpRequest);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(ProtocolBytes, FillsTheMarksAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(PageRequestBytes("/{host}", "h"),
            "GET /{host} HTTP/1.1\r\nContent-Type: text/html\r\nHost: h\r\nAccept: text/html, "
            "*/*\r\nUser-Agent: Mozilla/3.0 (compatible; Tarn32 Library)\r\n\r\n");
  struct Case {
    std::string file;
    tProtocolFill fill;
    std::string message;
  } cases[] = {
      {"requests/none.txt",
       {},
       "tests/data/requests/none.txt is not built in: add it to tests/support/CMakeLists.txt"},
      {"requests/page.txt", {{"target", "/"}}, "tests/data/requests/page.txt: no value for {host}"},
      {"answers/ok.txt", {{"host", "h"}}, "tests/data/answers/ok.txt has no mark {host}"},
  };
  for (const auto& c : cases) {
    try {
      ProtocolBytes(c.file, c.fill);
      ADD_FAILURE() << c.file << ": no failure";
    } catch (const std::invalid_argument& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
  }
}

}  // namespace
