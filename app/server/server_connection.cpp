// The server's connections (see the header).
#include "app/server/server_connection.h"

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <thread>
#include <type_traits>
#include <vector>

#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"

namespace {

using TPlainStream = asio::ip::tcp::socket;
using TTlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

template <typename Stream>
class TConnection : public std::enable_shared_from_this<TConnection<Stream>> {
 public:
  static constexpr bool kTls = std::is_same_v<Stream, TTlsStream>;

  // The connection was admitted by gate (invariant 4) and leaves it when it is destroyed.
  TConnection(Stream stream, std::string peer, const TServerConfig& config, TSessionTable& sessions,
              TRequestHandler& handler, TConnectionGate& gate, bool admin)
      : stream_(std::move(stream)),
        deadline_(Socket().get_executor()),
        config_(config),
        sessions_(sessions),
        handler_(handler),
        gate_(gate) {
    state_.PeerAddress = std::move(peer);
    state_.Admin = admin;
  }
  ~TConnection() { gate_.Leave(state_.PeerAddress); }

  void Start() {
    state_.Exchange = [this](TFrameWriter& message, bool answer) {
      return Exchange(message, answer);
    };
    // For the administration, from any thread: ends the connection on its own strand.
    state_.Close = [weak = this->weak_from_this()] {
      if (const auto self = weak.lock()) {
        asio::post(self->Socket().get_executor(), [self] { self->End(); });
      }
    };
    if constexpr (kTls) {
      // The handshake is bounded like a request: a peer that connects and says nothing
      // holds no connection for long.
      Arm(std::chrono::seconds(config_.RequestTimeoutSeconds), [](TConnection& c) { c.End(); });
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](asio::error_code error) {
                                self->Disarm();
                                if (error) return self->End();
                                self->ReadHeader();
                              });
    } else {
      ReadHeader();
    }
  }

 private:
  asio::ip::tcp::socket& Socket() {
    if constexpr (kTls) {
      return stream_.next_layer();
    } else {
      return stream_;
    }
  }

  // Bytes received and not yet taken: the start of the next request, or more.
  size_t Held() const { return inbox_end_ - inbox_start_; }
  // Moves up to out.size() held bytes into out; answers how many.
  size_t TakeHeld(std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), Held());
    std::copy_n(inbox_.begin() + static_cast<std::ptrdiff_t>(inbox_start_), n, out.begin());
    inbox_start_ += n;
    if (inbox_start_ == inbox_end_) inbox_start_ = inbox_end_ = 0;
    return n;
  }

  // Runs then on the connection's strand after duration, unless Disarm or another Arm comes
  // first (a handler of an older arming finds the count moved on and does nothing).
  template <typename Then>
  void Arm(std::chrono::steady_clock::duration duration, Then then) {
    const uint64_t arming = ++armed_;
    deadline_.expires_after(duration);
    deadline_.async_wait([self = this->shared_from_this(), arming, then](asio::error_code error) {
      if (!error && arming == self->armed_) then(*self);
    });
  }
  void Disarm() {
    ++armed_;
    deadline_.cancel();
  }

  // A request is read into the inbox as one piece where it fits: its header and payload
  // usually arrive together, and one read instead of two (and no check of what is waiting)
  // saves system calls on every round trip.
  void ReadHeader() {
    if (Held() >= kFrameHeaderSize) {
      TakeHeld(header_);
      return ReadPayload();
    }
    // A connection without a request for the idle time is closed; its session waits for a
    // reconnect like that of any dropped connection.
    if (config_.Connections.IdleTimeoutSeconds > 0) {
      Arm(std::chrono::seconds(config_.Connections.IdleTimeoutSeconds),
          [](TConnection& c) { c.End(); });
    }
    if (inbox_.size() < kInboxBytes) inbox_.resize(kInboxBytes);
    if (inbox_start_ > 0) {  // the held start of a header moves to the front
      std::copy(inbox_.begin() + static_cast<std::ptrdiff_t>(inbox_start_),
                inbox_.begin() + static_cast<std::ptrdiff_t>(inbox_end_), inbox_.begin());
      inbox_end_ -= inbox_start_;
      inbox_start_ = 0;
    }
    stream_.async_read_some(asio::buffer(inbox_.data() + inbox_end_, inbox_.size() - inbox_end_),
                            [self = this->shared_from_this()](asio::error_code error, size_t got) {
                              self->Disarm();
                              if (error || self->ended_) return self->End();
                              self->inbox_end_ += got;
                              self->ReadHeader();
                            });
  }

  void ReadPayload() {
    try {
      header_fields_ = ParseFrameHeader(header_, config_.Limits, {});
    } catch (const EVUZODEEngineError&) {
      return End();
    }
    payload_.resize(header_fields_.PayloadLength);
    const size_t held = TakeHeld(payload_);
    if (held == payload_.size()) return Work();
    // A started request must arrive whole within the time-out: a peer that sends a header and
    // stalls would otherwise hold its connection and buffer for good.
    Arm(std::chrono::seconds(config_.RequestTimeoutSeconds), [](TConnection& c) { c.End(); });
    asio::async_read(stream_, asio::buffer(payload_.data() + held, payload_.size() - held),
                     [self = this->shared_from_this()](asio::error_code error, size_t) {
                       self->Disarm();
                       if (error || self->ended_) return self->End();
                       self->Work();
                     });
  }

  // On the connection's strand, on one of the server's threads: decode, run, frame the reply
  // and write it. A login from an address with failed logins waits first (invariant 5).
  void Work() {
    if (header_fields_.Code == REQUEST_LOGIN && !login_waited_) {
      const std::chrono::milliseconds delay = gate_.LoginDelay(state_.PeerAddress);
      if (delay.count() > 0) {
        login_waited_ = true;
        return Arm(delay, [](TConnection& c) { c.Work(); });
      }
    }
    login_waited_ = false;
    bool answer = false;
    try {
      // The connect and reconnect exchanges are never compressed.
      const bool compressed = state_.Session && !state_.Session->Uncompressed &&
                              header_fields_.Code != REQUEST_CONNECTPARAMS &&
                              header_fields_.Code != REQUEST_RECONNECT;
      const std::vector<uint8_t> items =
          OpenPayload(std::move(payload_), compressed, config_.Limits, {});
      bool compress = false;
      answer = handler_.Handle(state_, header_fields_.Code, items, reply_, compress);
      if (answer) frame_ = reply_.Finish(compress);
    } catch (const EVUZODEEngineError&) {
      state_.Closing = true;  // a payload that does not open: the conversation is broken
    }
    if (answer && header_fields_.Code == REQUEST_LOGIN) {
      if (reply_.Code() == 0) gate_.LoginSucceeded(state_.PeerAddress);
      if (reply_.Code() == VUZODE_REMOTEINVLOGIN) gate_.LoginFailed(state_.PeerAddress);
    }
    if (!answer) return End();
    asio::async_write(stream_, asio::buffer(frame_.data(), frame_.size()),
                      [self = this->shared_from_this()](asio::error_code error, size_t) {
                        if (error || self->state_.Closing) return self->End();
                        self->ReadHeader();
                      });
  }

  // Within a request, on the connection's strand: writes a callback message and reads the
  // client's next frame, each wait bounded by the request time-out. A failure raises
  // (std::system_error or VUZODE_REMOTECOMMLOST); the request then ends with an error.
  std::pair<uint16_t, std::vector<uint8_t>> Exchange(TFrameWriter& message, bool answer) {
    const bool compressed = state_.Session && !state_.Session->Uncompressed;
    const std::span<const uint8_t> frame = message.Finish(compressed);
    asio::write(stream_, asio::buffer(frame.data(), frame.size()));
    if (!answer) return {};
    std::array<uint8_t, kFrameHeaderSize> header{};
    ReadWhole(header);
    const TFrameHeader fields = ParseFrameHeader(header, config_.Limits, {});
    std::vector<uint8_t> payload(fields.PayloadLength);
    ReadWhole(payload);
    return {fields.Code, OpenPayload(std::move(payload), compressed, config_.Limits, {})};
  }

  // Fills out from the inbox, then from the socket, each wait bounded (see Exchange).
  void ReadWhole(std::span<uint8_t> out) {
    const size_t held = TakeHeld(out);
    if (held == out.size()) return;
    WaitForData();
    asio::read(stream_, asio::buffer(out.data() + held, out.size() - held));
  }

  void WaitForData() {
    if constexpr (kTls) {
      // Bytes already taken off the socket wait inside TLS, decrypted or not: no poll then.
      SSL* tls = stream_.native_handle();
      if (SSL_pending(tls) > 0 || BIO_ctrl_pending(SSL_get_rbio(tls)) > 0) return;
    }
    pollfd wait{Socket().native_handle(), POLLIN, 0};
    const int timeout =
        static_cast<int>(std::min<uint32_t>(config_.RequestTimeoutSeconds, 86400) * 1000);
    if (poll(&wait, 1, timeout) != 1) {
      RaiseEngineError(VUZODE_REMOTECOMMLOST, {}, {}, {}, {}, {}, {},
                       "the client did not answer a callback");
    }
  }

  void End() {
    if (ended_) return;
    ended_ = true;
    Disarm();
    asio::error_code ignored;
    Socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    Socket().close(ignored);
    if (state_.Session) sessions_.Detach(*state_.Session, state_.Generation);
    state_.Session.reset();
  }

  Stream stream_;
  asio::steady_timer deadline_;
  uint64_t armed_ = 0;
  const TServerConfig& config_;
  TSessionTable& sessions_;
  TRequestHandler& handler_;
  TConnectionGate& gate_;
  TConnectionState state_;
  bool ended_ = false;
  bool login_waited_ = false;
  std::array<uint8_t, kFrameHeaderSize> header_{};
  TFrameHeader header_fields_;
  std::vector<uint8_t> payload_;
  // Received bytes; those from inbox_start_ to inbox_end_ are not taken yet.
  static constexpr size_t kInboxBytes = 65536;
  std::vector<uint8_t> inbox_;
  size_t inbox_start_ = 0;
  size_t inbox_end_ = 0;
  TFrameWriter reply_;
  std::span<const uint8_t> frame_;
};

// The TLS context of the server's port: its certificate chain and key, TLS 1.2 or later.
std::unique_ptr<asio::ssl::context> TlsContext(const TConnectionSettings& settings) {
  if (!settings.Tls()) return nullptr;
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  try {
    context->use_certificate_chain_file(settings.TlsCertificate);
    context->use_private_key_file(settings.TlsKey, asio::ssl::context::pem);
  } catch (const std::system_error& e) {
    throw std::runtime_error("TLS certificate " + settings.TlsCertificate + " or key " +
                             settings.TlsKey + ": " + e.what());
  }
  return context;
}

}  // namespace

TServer::TServer(const TServerConfig& config)
    : config_(config),
      tls_(TlsContext(config.Connections)),
      gate_(config.Connections),
      io_(1),
      acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(config.Address), config.Port)),
      admin_acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(config.AdminAddress),
                                                   config.AdminPort)),
      sweep_timer_(io_),
      lifetime_timer_(io_),
      sessions_(std::chrono::seconds(config.SessionKeepSeconds)),
      handler_(config, sessions_) {
  for (uint32_t i = 1; i < config.Workers; ++i) {
    more_.push_back(std::make_unique<asio::io_context>(1));
    guards_.push_back(asio::make_work_guard(*more_.back()));
  }
  handler_.State().MainPort = Port();
  handler_.State().AdminPort = AdminPort();
}

asio::io_context& TServer::NextContext() {
  const size_t count = more_.size() + 1;
  const size_t chosen = next_context_++ % count;
  return chosen == 0 ? io_ : *more_[chosen - 1];
}

void TServer::Accept(asio::ip::tcp::acceptor& acceptor, bool admin) {
  // Each connection's socket and timer live on a strand of their own: its handlers never run
  // at the same time, whichever server thread runs them.
  acceptor.async_accept(
      asio::make_strand(NextContext()),
      [this, &acceptor, admin](asio::error_code error, asio::ip::tcp::socket socket) {
        if (error) {
          if (error != asio::error::operation_aborted) Accept(acceptor, admin);
          return;
        }
        asio::error_code ignored;
        std::string peer = socket.remote_endpoint(ignored).address().to_string();
        // Over the limits (invariant 4): closed at once, before a byte is read.
        if (!gate_.Admit(peer)) {
          socket.close(ignored);
          return Accept(acceptor, admin);
        }
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        // The administration port speaks the plain protocol; TLS is the main port's.
        if (tls_ && !admin) {
          std::make_shared<TConnection<TTlsStream>>(TTlsStream(std::move(socket), *tls_),
                                                    std::move(peer), config_, sessions_, handler_,
                                                    gate_, admin)
              ->Start();
        } else {
          std::make_shared<TConnection<TPlainStream>>(std::move(socket), std::move(peer), config_,
                                                      sessions_, handler_, gate_, admin)
              ->Start();
        }
        Accept(acceptor, admin);
      });
}

void TServer::ScheduleSweep() {
  sweep_timer_.expires_after(std::chrono::seconds(1));
  sweep_timer_.async_wait([this](asio::error_code error) {
    if (error) return;
    // Memory the ended sessions held goes back to the system, so a server that served a burst
    // of clients shrinks again.
    sessions_.Sweep();
    const size_t sessions = sessions_.Size();
    if (sessions < sessions_at_sweep_) malloc_trim(0);
    sessions_at_sweep_ = sessions;
    gate_.Sweep();
    ScheduleSweep();
  });
}

void TServer::Run(uint32_t maxSeconds) {
  Accept(acceptor_, false);
  Accept(admin_acceptor_, true);
  ScheduleSweep();
  if (maxSeconds > 0) {
    lifetime_timer_.expires_after(std::chrono::seconds(maxSeconds));
    lifetime_timer_.async_wait([this](asio::error_code error) {
      if (!error) Stop();
    });
  }
  // The configured number of threads run the I/O and the engine work alike: a request runs
  // where its last piece arrived, with no hand-over between threads.
  std::vector<std::thread> threads;
  for (auto& context : more_) threads.emplace_back([&context] { context->run(); });
  io_.run();
  for (auto& guard : guards_) guard.reset();
  for (auto& context : more_) context->stop();
  for (std::thread& thread : threads) thread.join();
}

void TServer::Stop() {
  asio::post(io_, [this] {
    asio::error_code ignored;
    acceptor_.close(ignored);
    admin_acceptor_.close(ignored);
    sweep_timer_.cancel();
    lifetime_timer_.cancel();
    io_.stop();
  });
}
