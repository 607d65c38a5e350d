// A contactless card for the PC/SC tests: connects to the virtual reader driver
// of pcscd (vpcd, from Debian's vsmartcard-vpcd) over TCP on the loopback
// address and answers as a reader with a card in its field would. The card is
// the one in the field of a simulated-card folder (the same files as the
// simulated reader): when the folder's "field" entry changes, the card leaves
// the reader and the new one enters. A card with "writes-left" leaves the field
// after that many block writes, in the middle of a station's write.
//
//   card_sim_vpcd --port <vpcd port> [--cards <folder>]   (default: $STATION_CARDS)
//
// vpcd's protocol: every message is a 2-byte big-endian length and that many
// bytes. A 1-byte message from the reader is a control: 0 power off, 1 power
// on, 2 reset (no answer), 4 answer-to-reset request (answered with the ATR);
// any longer message is a command, answered with its response.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/card/simulated_card.h"
#include "tools/card_sim_vpcd/contactless_card_emulation.h"

namespace {

constexpr int kIdleWaitMs = 20;

int ConnectToReader(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

bool ReadAll(int sock, std::uint8_t* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(sock, buffer, size, 0);
        if (got <= 0)
            return false;
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool ReadMessage(int sock, std::vector<std::uint8_t>& message) {
    std::uint8_t header[2];
    if (!ReadAll(sock, header, 2))
        return false;
    message.resize(header[0] << 8 | header[1]);
    return message.empty() || ReadAll(sock, message.data(), message.size());
}

bool SendMessage(int sock, const std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(message.size() >> 8),
                                       static_cast<std::uint8_t>(message.size() & 0xFF)};
    bytes.insert(bytes.end(), message.begin(), message.end());
    return ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// The card file in the field, when a card that can still be used is there.
std::optional<std::filesystem::path> CardPresent(const std::filesystem::path& folder) {
    const auto file = card::CardFileInField(folder);
    if (!file)
        return std::nullopt;
    const auto card = card::LoadSimulatedCard(*file);
    if (!card || card->writesLeft == 0)
        return std::nullopt;
    return file;
}

int Usage() {
    std::fprintf(stderr, "usage: card_sim_vpcd --port <vpcd port> [--cards <folder>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string folder = std::getenv("STATION_CARDS") ? std::getenv("STATION_CARDS") : "";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (option == "--port") {
            port = std::atoi(argv[++i]);
        } else if (option == "--cards") {
            folder = argv[++i];
        } else {
            return Usage();
        }
    }
    if (port <= 0 || port > 65535 || folder.empty())
        return Usage();
    ::signal(SIGPIPE, SIG_IGN);

    int sock = -1;
    std::filesystem::path cardInReader;
    std::unique_ptr<ContactlessCardEmulation> emulation;
    std::vector<std::uint8_t> message;
    for (;;) {
        const auto present = CardPresent(folder);
        if (sock >= 0 && (!present || *present != cardInReader)) {
            ::close(sock);  // the card left the field
            sock = -1;
        }
        if (sock < 0 && present) {
            sock = ConnectToReader(port);
            if (sock >= 0) {
                cardInReader = *present;
                emulation = std::make_unique<ContactlessCardEmulation>(cardInReader);
            }
        }
        if (sock < 0) {
            ::usleep(kIdleWaitMs * 1000);
            continue;
        }
        pollfd wait{sock, POLLIN, 0};
        if (::poll(&wait, 1, kIdleWaitMs) <= 0)
            continue;
        if (!ReadMessage(sock, message)) {
            ::close(sock);  // the reader went away; connect again while the card is there
            sock = -1;
            continue;
        }
        if (message.size() == 1) {
            if (message[0] == 4) {
                SendMessage(sock, emulation->AnswerToReset());
            } else {
                emulation->Reset();
            }
            continue;
        }
        SendMessage(sock, emulation->Respond(message));
    }
}
