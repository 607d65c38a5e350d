#pragma once
// A pcscd of the test's own, serving one virtual reader (the vpcd driver of
// Debian's vsmartcard-vpcd) with our card program (tools/card_sim_vpcd) in it.
// pcscd gets its socket from us (the socket-activation hand-over), in a
// temporary folder, so it never touches the system's /run/pcscd; the process
// talks to it through PCSCLITE_CSOCK_NAME. The card program plays the cards of
// cardsFolder(), the same files as the simulated reader. pcscd and the card
// program talk over TCP, so both run in a network namespace of their own that
// holds only loopback: nothing outside can reach the reader. Where no such
// namespace may be made, the PC/SC tests skip and say why.
//
// pcsc-lite reads PCSCLITE_CSOCK_NAME once per process, so one instance serves
// a whole test program (Shared()).
#include <sys/types.h>
#include <filesystem>
#include <string>

class PrivatePcscd {
  public:
    // The process's instance, started on first use; nullptr with `whyNot` set
    // when pcscd or the driver is missing or does not start.
    static PrivatePcscd* Shared(std::string& whyNot);
    ~PrivatePcscd();

    const std::filesystem::path& cardsFolder() const { return cards_; }
    // The name of the reader our card program sits in.
    std::string readerName() const { return "Virtual PCD 00 00"; }
    // The two processes, for the test that looks at what they listen on.
    pid_t pcscdPid() const { return pcscd_; }
    pid_t cardProgramPid() const { return cardProgram_; }

  private:
    PrivatePcscd() = default;
    bool Start(std::string& whyNot);

    std::filesystem::path folder_;
    std::filesystem::path cards_;
    pid_t pcscd_ = -1;
    pid_t cardProgram_ = -1;
};
