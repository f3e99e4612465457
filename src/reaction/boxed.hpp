// The boxed inner error of a reaction error: the large library errors are held behind one pointer
// so that every reaction error stays small enough to travel inside a Result.
#pragma once

#include <utility>

#include "quillmere/errors/box.hpp"

namespace quillmere::reaction::detail {

template <class E>
errors::Box<E> boxed(E error) {
  return errors::Box<E>(std::move(error));
}

}  // namespace quillmere::reaction::detail
