#include "files/own_file.h"
#include "platform/os.h"

namespace halyard {

OwnFile OwnDirectory::rotate_file(int fd, const std::string& name) {
  const std::string old_name = name + ".1";
  const bool still_ours = still_names(fd, name);
  if (still_ours && !is_own_file_or_absent(old_name)) {
    // Something not ours sits where the old file goes, and a rename would
    // replace it: start afresh in place instead.
    if (truncate_file(fd)) return {fd, ""};
    os::close_file(fd);
    return {-1, "it is full and cannot be started afresh"};
  }
  os::close_file(fd);
  // A name someone else has taken over meanwhile is not ours to move.
  if (still_ours) replace_file(name, old_name);
  return open_file(name);
}

}  // namespace halyard
