#include "platform/accessibility/accessibility.h"

namespace vorn::platform {

AxElement::~AxElement() {
  if (owner_) owner_->release(id_);
}

AxElement& AxElement::operator=(AxElement&& o) noexcept {
  if (this != &o) {
    if (owner_) owner_->release(id_);
    owner_ = o.owner_;
    id_ = o.id_;
    o.owner_ = nullptr;
  }
  return *this;
}

AxElement::AxElement(const AxElement& o) : owner_(o.owner_), id_(o.id_) {
  if (owner_) owner_->retain(id_);
}

AxElement& AxElement::operator=(const AxElement& o) {
  if (this != &o) {
    if (o.owner_) o.owner_->retain(o.id_);
    if (owner_) owner_->release(id_);
    owner_ = o.owner_;
    id_ = o.id_;
  }
  return *this;
}

}  // namespace vorn::platform
