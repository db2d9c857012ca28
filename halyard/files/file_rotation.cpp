#include "files/own_file.h"
#include "platform/os.h"

namespace halyard {

OwnFile rotate_own_file(int fd, const std::string& path) {
  const std::string old_path = path + ".1";
  const bool still_ours = still_names(fd, path);
  if (still_ours && !is_own_file_or_absent(old_path)) {
    // Something not ours sits where the old file goes, and rename() would
    // replace it: start afresh in place instead.
    if (truncate_file(fd)) return {fd, ""};
    os::close_file(fd);
    return {-1, "it is full and cannot be started afresh"};
  }
  os::close_file(fd);
  // A name someone else has taken over meanwhile is not ours to move.
  if (still_ours) replace_file(path, old_path);
  return open_own_file(path);
}

}  // namespace halyard
