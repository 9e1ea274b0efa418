// Random numbers: RAND and RANDBETWEEN draw from the clock's nanoseconds,
// RANDARRAY from a per-thread xorshift sequence. Not for cryptographic use.
#include <chrono>
#include <cmath>
#include <vector>

#include "formula/functions/functions.h"

namespace quorvel::formula {

constexpr FuncSpec kRandom[] = {
    {"RAND", 0, 0, Reads::Clock},
    {"RANDARRAY", 0, kManyArgs, Reads::Clock},
    {"RANDBETWEEN", 2, 2, Reads::Clock},
};

const FuncTable kRandomFuncs = kRandom;

namespace {

constexpr uint64_t kMultiplier = 0x5851F42D4C957F2DULL;
constexpr uint64_t kIncrement = 0x14057B7EF767814FULL;
constexpr uint64_t kSeedMask = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kFallbackSeed = 0xDEADBEEFCAFE1234ULL;

thread_local RandClock tl_clock = nullptr;
thread_local uint64_t tl_state = 0;

std::optional<ClockReading> system_clock_reading() {
  using namespace std::chrono;
  const int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  if (ns < 0) return std::nullopt;
  const auto u = static_cast<uint64_t>(ns);
  return ClockReading{u / 1'000'000'000u, static_cast<uint32_t>(u % 1'000'000'000u)};
}

std::optional<ClockReading> read_clock() { return tl_clock ? tl_clock() : system_clock_reading(); }

// The top 53 bits as an exact double in [0, 1).
double unit_float(uint64_t v) { return static_cast<double>(v >> 11) * 0x1.0p-53; }

Result<bool> arg_flag(const FormulaExpr& arg, const CellMap& cells) {
  QV_TRY(Variant v, evaluate(arg, cells));
  return is_truthy(v);
}

}  // namespace

void set_rand_clock(RandClock clock) { tl_clock = clock; }
uint64_t rand_state() { return tl_state; }
void set_rand_state(uint64_t state) { tl_state = state; }

double pseudo_rand() {
  const auto now = read_clock();
  const uint64_t t = now ? now->nanos : 0;
  return unit_float(t * kMultiplier + kIncrement);
}

double next_rand_f64() {
  uint64_t s = tl_state;
  if (s == 0) {
    if (const auto now = read_clock()) {
      s = ((now->seconds * kMultiplier) ^ now->nanos) ^ kSeedMask;
      if (s == 0) s = 1;
    } else {
      s = kFallbackSeed;
    }
  }
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  tl_state = s;
  return unit_float(s);
}

// RAND(): Float in [0, 1).
Result<Variant> func_rand() { return Variant(pseudo_rand()); }

// RANDBETWEEN(bottom, top): Integer from bottom to top, both included.
Result<Variant> func_randbetween(Args args, const CellMap& cells) {
  QV_TRY(double bottom, arg_number(args[0], cells));
  QV_TRY(double top, arg_number(args[1], cells));
  const int64_t b = saturate<int64_t>(bottom);
  const int64_t t = saturate<int64_t>(top);
  if (t < b) return fail("RANDBETWEEN: bottom > top");
  // The span reaches 2^64 for the widest bounds; the product may round up
  // to the span itself, so the sum is held to top.
  const __int128 span = __int128{t} - b + 1;
  const uint64_t r = saturate<uint64_t>(pseudo_rand() * static_cast<double>(span));
  const __int128 v = std::min<__int128>(__int128{b} + r, t);
  return Variant(static_cast<int64_t>(v));
}

// RANDARRAY([rows], [columns], [min], [max], [whole_number]): rows x columns values in [min, max),
// or whole numbers from min to max.
Result<Variant> func_randarray(Args args, const CellMap& cells) {
  uint64_t rows = 1;
  uint64_t cols = 1;
  double lo = 0;
  double hi = 1;
  bool whole = false;
  if (args.size() >= 1) {
    QV_TRY(double d, arg_number(args[0], cells));
    rows = to_count(d);
  }
  if (args.size() >= 2) {
    QV_TRY(double d, arg_number(args[1], cells));
    cols = to_count(d);
  }
  if (args.size() >= 3) {
    QV_TRY(lo, arg_number(args[2], cells));
  }
  if (args.size() >= 4) {
    QV_TRY(hi, arg_number(args[3], cells));
  }
  if (args.size() >= 5) {
    QV_TRY(whole, arg_flag(args[4], cells));
  }
  if (lo > hi) return fail("RANDARRAY: max must be >= min");
  const unsigned __int128 count =
      static_cast<unsigned __int128>(std::max<uint64_t>(rows, 1)) * std::max<uint64_t>(cols, 1);
  if (count > kMaxResultValues) return fail(result_too_large("RANDARRAY", count));

  std::vector<Variant> values;
  values.reserve(static_cast<size_t>(count));
  if (!whole) {
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) values.emplace_back(lo + next_rand_f64() * (hi - lo));
    return shaped_result(std::move(values), std::max<uint64_t>(rows, 1), std::max<uint64_t>(cols, 1));
  }
  // Whole numbers from min to max, both included, drawn as RANDBETWEEN draws.
  const int64_t b = saturate<int64_t>(lo);
  const int64_t t = saturate<int64_t>(hi);
  const __int128 span = __int128{t} - b + 1;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    const uint64_t r = saturate<uint64_t>(next_rand_f64() * static_cast<double>(span));
    values.emplace_back(static_cast<int64_t>(std::min<__int128>(__int128{b} + r, t)));
  }
  return shaped_result(std::move(values), std::max<uint64_t>(rows, 1), std::max<uint64_t>(cols, 1));
}

}  // namespace quorvel::formula
