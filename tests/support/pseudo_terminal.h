#pragma once
// The far side of a serial line for tests: a pseudo-terminal whose slave the
// station opens as its port while the test plays the analyzer on the master.
//
//   ScratchFolder folder;
//   PseudoTerminal analyzer;
//   analyzer.LinkAsPort(folder.path(), 5);       // folder/COM5 -> /dev/pts/N
//   ScopedStationPorts ports(folder.path());     // STATION_PORTS=folder
//   SerialPort port(kQervoComm);  port.Open(5, 2);   // the station opens folder/COM5
//   analyzer.Write("$END\r\n");  analyzer.ReadUntil("\n");
//
// The test never opens the slave itself, so the station can open it exclusively.
#include <string>
#include <string_view>

class PseudoTerminal {
  public:
    PseudoTerminal();  // throws std::runtime_error when no pseudo-terminal can be made
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The device the station opens, /dev/pts/N.
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return masterFd_; }
    bool isOpen() const { return masterFd_ >= 0; }

    // Makes `folder`/COM<portNumber> a link to the slave; returns the link's path.
    std::string LinkAsPort(const std::string& folder, int portNumber) const;

    // Sends all of `bytes` to the station; blocks while the line's buffer is full (about
    // 4 KB that the station has not read). False when the far side is closed or fails.
    bool Write(std::string_view bytes);
    // What the station wrote: reads until `count` bytes arrived or `timeoutMs` passed.
    std::string Read(std::size_t count, int timeoutMs = 5000);
    // What the station wrote: reads until `text` ends the bytes read, or `timeoutMs` passed.
    std::string ReadUntil(std::string_view text, int timeoutMs = 5000);
    // Closes the far side, as when the analyzer's cable is pulled: the station's side hangs up.
    void CloseFarSide();

  private:
    int masterFd_ = -1;
    std::string slavePath_;
};

// Sets STATION_PORTS to `folder` while it lives, and restores the former value after.
class ScopedStationPorts {
  public:
    explicit ScopedStationPorts(const std::string& folder);
    ~ScopedStationPorts();
    ScopedStationPorts(const ScopedStationPorts&) = delete;
    ScopedStationPorts& operator=(const ScopedStationPorts&) = delete;

  private:
    bool hadValue_ = false;
    std::string formerValue_;
};
