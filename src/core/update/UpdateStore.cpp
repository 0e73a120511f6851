#include "core/update/UpdateStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/SerdeJSON.h"

namespace velmora {

UpdateStore::UpdateStore(std::filesystem::path url) : url_(std::move(url)) {}

UpdateState UpdateStore::load() const {
  try {
    return SerdeJSON::decode<UpdateState>(readFileContents(url_, FileContents::smallFileLimit));
  } catch (...) {
    // The file only says when to ask the server next; asking again at once
    // is the safe reading of a file that cannot be used.
    return UpdateState();
  }
}

void UpdateStore::save(const UpdateState& state) const {
  Atomic::write(SerdeJSON::encodePretty(state), url_);
}

UpdateState UpdateStore::update(const std::function<void(UpdateState&)>& change) const {
  auto state = load();
  change(state);
  save(state);
  return state;
}

} // namespace velmora
