// The server's connections (see the header).
#include "app/server/server_connection.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "db/engine/remote/request_codes.h"
#include "db/errors/engine_error.h"

namespace {

class TConnection : public std::enable_shared_from_this<TConnection> {
 public:
  TConnection(asio::ip::tcp::socket socket, const TServerConfig& config, TSessionTable& sessions,
              TRequestHandler& handler, bool admin)
      : socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        config_(config),
        sessions_(sessions),
        handler_(handler) {
    asio::error_code ignored;
    state_.PeerAddress = socket_.remote_endpoint(ignored).address().to_string();
    state_.Admin = admin;
  }

  void Start() {
    state_.Exchange = [this](TFrameWriter& message, bool answer) {
      return Exchange(message, answer);
    };
    // For the administration, from any thread: ends the connection on its own strand.
    state_.Close = [weak = weak_from_this()] {
      if (const auto self = weak.lock()) {
        asio::post(self->socket_.get_executor(), [self] { self->End(); });
      }
    };
    ReadHeader();
  }

 private:
  void ReadHeader() {
    asio::async_read(socket_, asio::buffer(header_),
                     [self = shared_from_this()](asio::error_code error, size_t) {
                       if (error) return self->End();
                       self->ReadPayload();
                     });
  }

  void ReadPayload() {
    try {
      header_fields_ = ParseFrameHeader(header_, config_.Limits, {});
    } catch (const EVUZODEEngineError&) {
      return End();
    }
    payload_.resize(header_fields_.PayloadLength);
    // Most requests arrive in one piece: what is already here is read at once, without a
    // time-out to arm and cancel.
    asio::error_code error;
    if (socket_.available(error) >= payload_.size() && !error) {
      asio::read(socket_, asio::buffer(payload_), error);
      if (error) return End();
      return Work();
    }
    // A started request must arrive whole within the time-out: a peer that sends a header and
    // stalls would otherwise hold its connection and buffer for good.
    deadline_.expires_after(std::chrono::seconds(config_.RequestTimeoutSeconds));
    deadline_.async_wait([self = shared_from_this()](asio::error_code error) {
      if (!error) self->End();
    });
    asio::async_read(socket_, asio::buffer(payload_),
                     [self = shared_from_this()](asio::error_code error, size_t) {
                       self->deadline_.cancel();
                       if (error || !self->socket_.is_open()) return self->End();
                       self->Work();
                     });
  }

  // On the connection's strand, on one of the server's threads: decode, run, frame the reply
  // and write it.
  void Work() {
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
    if (!answer) return End();
    asio::async_write(socket_, asio::buffer(frame_.data(), frame_.size()),
                      [self = shared_from_this()](asio::error_code error, size_t) {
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
    asio::write(socket_, asio::buffer(frame.data(), frame.size()));
    if (!answer) return {};
    std::array<uint8_t, kFrameHeaderSize> header{};
    WaitForData();
    asio::read(socket_, asio::buffer(header));
    const TFrameHeader fields = ParseFrameHeader(header, config_.Limits, {});
    std::vector<uint8_t> payload(fields.PayloadLength);
    if (!payload.empty()) {
      WaitForData();
      asio::read(socket_, asio::buffer(payload));
    }
    return {fields.Code, OpenPayload(std::move(payload), compressed, config_.Limits, {})};
  }

  void WaitForData() {
    pollfd wait{socket_.native_handle(), POLLIN, 0};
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
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (state_.Session) sessions_.Detach(*state_.Session, state_.Generation);
    state_.Session.reset();
  }

  asio::ip::tcp::socket socket_;
  asio::steady_timer deadline_;
  const TServerConfig& config_;
  TSessionTable& sessions_;
  TRequestHandler& handler_;
  TConnectionState state_;
  bool ended_ = false;
  std::array<uint8_t, kFrameHeaderSize> header_{};
  TFrameHeader header_fields_;
  std::vector<uint8_t> payload_;
  TFrameWriter reply_;
  std::span<const uint8_t> frame_;
};

}  // namespace

TServer::TServer(const TServerConfig& config)
    : config_(config),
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
  acceptor.async_accept(asio::make_strand(NextContext()), [this, &acceptor, admin](
                                                              asio::error_code error,
                                                              asio::ip::tcp::socket socket) {
    if (error) {
      if (error != asio::error::operation_aborted) Accept(acceptor, admin);
      return;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    std::make_shared<TConnection>(std::move(socket), config_, sessions_, handler_, admin)->Start();
    Accept(acceptor, admin);
  });
}

void TServer::ScheduleSweep() {
  sweep_timer_.expires_after(std::chrono::seconds(1));
  sweep_timer_.async_wait([this](asio::error_code error) {
    if (error) return;
    sessions_.Sweep();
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
