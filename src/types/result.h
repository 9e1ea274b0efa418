// Result<T>: a value or a failure message. Failures are plain texts that travel
// up unchanged; only the Python layer turns them into exceptions.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorvel {

// A class rather than an alias so that it can be [[nodiscard]]: a dropped
// failure (the cell budget's refusal, say) is a compile error under -Werror.
template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
  using Base = std::expected<T, std::string>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace quorvel

// Propagates a failure of `expr` to the caller; evaluates to nothing.
#define QV_TRY_VOID(expr)                                         \
  do {                                                            \
    auto qv_try_r_ = (expr);                                      \
    if (!qv_try_r_) return ::quorvel::fail(std::move(qv_try_r_).error()); \
  } while (0)

// `QV_TRY(auto x, expr);` binds the value of a successful `expr` to x.
#define QV_CONCAT_(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_(a, b)
#define QV_TRY(decl, expr) QV_TRY_IMPL_(decl, expr, QV_CONCAT(qv_try_r_, __LINE__))
#define QV_TRY_IMPL_(decl, expr, tmp)                                   \
  auto tmp = (expr);                                                    \
  if (!tmp) return ::quorvel::fail(std::move(tmp).error());             \
  decl = std::move(*tmp)
