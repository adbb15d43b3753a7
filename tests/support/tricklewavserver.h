// A WAV stream of silence served at its playing rate, by a small HTTP server
// on a host of the test LAN: a renderer's fake sinks play as fast as data
// comes, so a file would be over in milliseconds and the transport would
// never be seen PLAYING.
#ifndef VELTO_TESTS_SUPPORT_TRICKLEWAVSERVER_H
#define VELTO_TESTS_SUPPORT_TRICKLEWAVSERVER_H

#include <filesystem>
#include <fstream>
#include <string>

#include "netns.h"

namespace velto::test
{

class TrickleWavServer
{
public:
    // Serves every request on address:port of host; the script and its log
    // go into dir. False when it cannot be started.
    bool Start(int host, const std::string &address, int port, const std::filesystem::path &dir)
    {
        const std::string script = (dir / "trickle.py").string();
        std::ofstream(script) << kScript;
        return process.Start(host, {"python3", script, address, std::to_string(port)},
                             (dir / "server.log").string());
    }
    int Stop(int waitMs = 5000) { return process.Stop(waitMs); }

private:
    static constexpr char kScript[] = R"(
import socket, struct, sys, threading, time
def serve(c):
    try:
        c.recv(65536)
        head = b'RIFF' + struct.pack('<I', 0x7fffffff) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 8000, 16000, 2, 16)
        head += b'data' + struct.pack('<I', 0x7fffffdb)
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nConnection: close\r\n\r\n' + head)
        while True:
            c.sendall(b'\0' * 1600)
            time.sleep(0.1)
    except OSError:
        pass
    finally:
        c.close()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen(8)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

    LanProcess process;
};

} // namespace velto::test

#endif
