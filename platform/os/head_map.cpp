// Mapped file heads and their fault handler; see head_map.h.
//
// The handler runs on the faulting thread and may only use what is safe there: it scans a fixed
// table of atomic page addresses (no locks, no allocation) and replaces the page with mmap,
// itself a plain system call.
#include "platform/os/head_map.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// Enough for every table file a process keeps open; a head beyond it is simply not mapped.
constexpr int kMaxHeads = 4096;

std::atomic<uintptr_t> g_heads[kMaxHeads];
std::atomic<size_t> g_page_length{0};
struct sigaction g_previous {};
std::once_flag g_installed;
std::mutex g_slots;  // taken by Map and Release, never by the handler

void PassOn(int signal, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous.sa_handler == SIG_IGN) return;
  if (g_previous.sa_handler != SIG_DFL) {
    g_previous.sa_handler(signal);
    return;
  }
  // The default action: returning retries the access, which faults again and ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
}

void OnBusFault(int signal, siginfo_t* info, void* context) {
  const size_t length = g_page_length.load(std::memory_order_relaxed);
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (auto& head : g_heads) {
    const uintptr_t page = head.load(std::memory_order_acquire);
    if (page == 0 || address < page || address - page >= length) continue;
    // Zeros in place of the lost page: the access that faulted runs again and reads them.
    void* put = mmap(reinterpret_cast<void*>(page), length, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (put != MAP_FAILED) return;
    break;
  }
  PassOn(signal, info, context);
}

void InstallHandler() {
  g_page_length.store(static_cast<size_t>(sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_sigaction = OnBusFault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

const uint8_t* THeadMap::Map(int fd, uint32_t count) {
  std::call_once(g_installed, InstallHandler);
  const size_t length = g_page_length.load(std::memory_order_relaxed);
  struct stat info {};
  if (count > length || fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(count))
    return nullptr;
  std::lock_guard<std::mutex> hold(g_slots);
  int slot = 0;
  while (slot < kMaxHeads && g_heads[slot].load(std::memory_order_relaxed) != 0) ++slot;
  if (slot == kMaxHeads) return nullptr;
  void* at = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return nullptr;
  g_heads[slot].store(reinterpret_cast<uintptr_t>(at), std::memory_order_release);
  bytes_ = static_cast<const uint8_t*>(at);
  length_ = length;
  slot_ = slot;
  return bytes_;
}

void THeadMap::Release() {
  if (bytes_ == nullptr) return;
  std::lock_guard<std::mutex> hold(g_slots);
  // Out of the handler's table before the page goes: the address may be reused by anyone.
  g_heads[slot_].store(0, std::memory_order_release);
  munmap(const_cast<uint8_t*>(bytes_), length_);
  bytes_ = nullptr;
  length_ = 0;
  slot_ = -1;
}

}  // namespace platform
