// DOS file services on the host. DOS names are mapped onto host paths (backslashes,
// letter case, drive letters), DOS handles onto host file descriptors, DOS region locks
// onto fcntl record locks, and every host error onto the DOS error code the door tests.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"

namespace pc {

std::uint8_t file_open_mode = 2;

namespace {

// Directory listings kept while a board check runs, by directory: each name in ASCII
// lower case to the first entry of that name in the directory's order.
struct Listing {
  std::unordered_set<std::string> exact;
  std::unordered_map<std::string, std::string> folded;
};

// DOS gives handles 0 to 4 to its standard devices, so files start at 5.
constexpr std::uint16_t kFirstHandle = 5;
constexpr std::size_t kHandleSlots = 64;

struct OpenFile {
  int fd = -1;
  std::uint8_t access = 0;  // 0 read, 1 write, 2 read and write
};

// The services' state beside the open mode: the single instance, put back by
// reset_dos_files.
struct DosFiles {
  std::map<char, std::string> drive_mappings;  // --drive, by upper-case letter
  bool listings_kept = false;
  std::unordered_map<std::string, Listing> kept_listings;
  std::array<OpenFile, kHandleSlots> handles;
  std::function<void(std::string_view)> open_hook;
  std::function<int(DosCall, std::uint16_t)> fault_hook;
};
DosFiles dos;

}  // namespace

void reset_dos_files() {
  // A handle left open (a test that ended inside a read) is closed, not leaked.
  for (const OpenFile& f : dos.handles)
    if (f.fd >= 0) ::close(f.fd);
  dos = DosFiles{};
  file_open_mode = 2;
}

// The one table from host errno to DOS error code:
//
//   ENOENT                                  2  file not found
//   ENOTDIR, ENAMETOOLONG, ELOOP            3  path not found
//   EMFILE, ENFILE                          4  too many open files
//   EACCES, EPERM, EISDIR, EROFS, ETXTBSY,
//   EEXIST                                  5  access denied
//   EBADF                                   6  invalid handle
//   EINVAL                                 12  invalid access
//   EAGAIN, EWOULDBLOCK, EDEADLK, ENOLCK   33  lock violation
//   EIO                                    30  read fault
//   ENOSPC, EFBIG, EDQUOT                  29  write fault
//   anything else (ESTALE, ENXIO, ...)    162  general failure (critical error 12)
//
// An open by name that meets ESTALE is file not found (2): see dos_open.
std::uint16_t dos_error_from_errno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case EINVAL:
      return dos_error::kInvalidAccess;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK:
      return dos_error::kLockViolation;
    case EIO:
      return dos_error::kReadFault;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return dos_error::kWriteFault;
    default:
      return dos_error::kGeneralFailure;
  }
}

// ---------------------------------------------------------------------------------------
// Names.

namespace {

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const Listing& kept_listing(const std::string& dir) {
  auto kept = dos.kept_listings.find(dir);
  if (kept == dos.kept_listings.end()) {
    Listing names;
    if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
      while (dirent* e = readdir(d)) {
        names.exact.emplace(e->d_name);
        names.folded.emplace(lower_ascii(e->d_name), e->d_name);
      }
      closedir(d);
    }
    kept = dos.kept_listings.emplace(dir, std::move(names)).first;
  }
  return kept->second;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// The name dir holds for component, tried in this order:
//   1. the component as written;
//   2. the component in ASCII lower case, then in upper case (each the one name a test
//      of presence looks at, so a board whose names are all of one case, as most are,
//      costs no read of its directories);
//   3. the first entry, in the directory's order, whose name equals it without regard to
//      ASCII letter case (a mixed-case name such as Welcome.Ans);
//   4. the component itself (a file still to be made keeps the name it was given).
// Where several entries differ only by case, an earlier step wins over a later one, so a
// name resolves the same whichever of them the directory happens to list first.
std::string match_component(const std::string& dir, const std::string& component) {
  const std::string lower = lower_ascii(component);
  const std::string upper = upper_ascii(component);
  if (dos.listings_kept) {
    const Listing& names = kept_listing(dir);
    for (const std::string* form : {&component, &lower, &upper})
      if (names.exact.count(*form)) return *form;
    auto found = names.folded.find(lower);
    return found == names.folded.end() ? component : found->second;
  }
  if (path_exists(join(dir, component))) return component;
  if (lower != component && path_exists(join(dir, lower))) return lower;
  if (upper != component && upper != lower && path_exists(join(dir, upper))) return upper;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return component;
  std::string found = component;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, component.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// Splits off a drive prefix: "C:rest" gives the mapped directory and "rest".
bool take_drive(std::string_view& name, std::string& base) {
  if (name.size() < 2 || name[1] != ':') return true;
  char letter = ascii_upper(name[0]);
  if (letter < 'A' || letter > 'Z') return true;
  auto it = dos.drive_mappings.find(letter);
  if (it == dos.drive_mappings.end()) return false;
  base = it->second.empty() ? "/" : it->second;
  name.remove_prefix(2);
  return true;
}

}  // namespace

void set_drive_mapping(char drive, const std::string& host_dir) {
  dos.drive_mappings[ascii_upper(drive)] = host_dir;
}

void clear_drive_mappings() {
  dos.drive_mappings.clear();
}

void keep_directory_listings(bool keep) {
  dos.listings_kept = keep;
  dos.kept_listings.clear();
}

bool resolve_dos_name(std::string_view name, std::string& host_path) {
  std::string base;
  if (!take_drive(name, base)) return false;

  std::string rest(name);
  for (char& c : rest)
    if (c == '\\') c = '/';

  std::string path;
  if (!rest.empty() && rest[0] == '/') {
    // An absolute name: from the drive's directory, or from the host's root.
    path = base.empty() ? "/" : base;
  } else {
    path = base;
  }

  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t slash = rest.find('/', pos);
    std::size_t end = slash == std::string::npos ? rest.size() : slash;
    std::string component = rest.substr(pos, end - pos);
    if (!component.empty()) {
      if (component != "." && component != "..") component = match_component(path, component);
      path = join(path, component);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  // A trailing separator names the directory itself.
  if (!rest.empty() && rest.back() == '/' && !path.empty() && path.back() != '/') path += '/';
  if (path.empty()) path.assign(1, '.');
  host_path = path;
  return true;
}

// ---------------------------------------------------------------------------------------
// Handles.

namespace {

// The errno a test has the call fail with, or 0.
int injected_fault(DosCall call, std::uint16_t handle) {
  return dos.fault_hook ? dos.fault_hook(call, handle) : 0;
}

OpenFile* lookup(std::uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kHandleSlots) return nullptr;
  OpenFile& f = dos.handles[handle - kFirstHandle];
  return f.fd >= 0 ? &f : nullptr;
}

// 2 when the directory the name lies in exists (the file itself is missing), else 3.
std::uint16_t not_found_code(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return dos_error::kFileNotFound;
  std::string dir = slash == 0 ? "/" : host_path.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos_error::kFileNotFound;
  return dos_error::kPathNotFound;
}

// The DOS code of a failed open of path.
std::uint16_t open_error(int err, const std::string& path) {
  if (err == ENOENT) return not_found_code(path);
  // A network file system's client that still holds the name's entry for a file since
  // replaced by rename answers ESTALE: for the moment the name stands for no file.
  if (err == ESTALE) return dos_error::kFileNotFound;
  return dos_error_from_errno(err);
}

// A read-and-write open that the host refuses because the file or its file system cannot
// be written: no write permission for this user (mode 444, another owner's file), a
// read-only mount, an immutable file.
bool write_refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

void set_dos_open_hook(std::function<void(std::string_view name)> hook) {
  dos.open_hook = std::move(hook);
}

void set_dos_fault_hook(std::function<int(DosCall call, std::uint16_t handle)> hook) {
  dos.fault_hook = std::move(hook);
}

std::uint16_t dos_open(std::string_view name, std::uint8_t mode, std::uint16_t& handle) {
  if (dos.open_hook) dos.open_hook(name);
  std::uint8_t access = mode & 0x07;
  int flags;
  switch (access) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      return dos_error::kInvalidAccess;
  }
  // The sharing bits (4-6) have no host counterpart: nodes coordinate through region locks.

  std::string path;
  if (name.empty()) return dos_error::kFileNotFound;
  if (!resolve_dos_name(name, path)) return dos_error::kPathNotFound;

  if (int err = injected_fault(DosCall::kOpen, 0)) return open_error(err, path);

  std::size_t slot = 0;
  while (slot < kHandleSlots && dos.handles[slot].fd >= 0) ++slot;
  if (slot == kHandleSlots) return dos_error::kTooManyOpenFiles;

  // O_NONBLOCK keeps a FIFO in place of a file from blocking the open; only regular
  // files are accepted below, and the flag is cleared again.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && access == 2 && write_refused(errno)) {
    // The door never writes to the files it opens (display, list, configuration and drop
    // files): where writing is refused, the file is opened for reading, and the handle
    // counts as a read-only one.
    access = 0;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return open_error(errno, path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;  // a handle gone stale at once, a server gone
    ::close(fd);
    return dos_error_from_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory (or a device) opened as a file: DOS answers access denied.
    ::close(fd);
    return dos_error::kAccessDenied;
  }
  if (access != 0 && (st.st_mode & 0222) == 0) {
    // A file without a write bit for anyone, opened by the superuser (whom the host lets
    // write it): a read-and-write open holds it as a read-only handle, as for any other
    // user; a write-only open is refused.
    if (access == 1) {
      ::close(fd);
      return dos_error::kAccessDenied;
    }
    access = 0;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  dos.handles[slot].fd = fd;
  dos.handles[slot].access = access;
  handle = static_cast<std::uint16_t>(kFirstHandle + slot);
  return 0;
}

std::uint16_t dos_read(std::uint16_t handle, void* buffer, std::uint32_t count,
                       std::uint32_t& got) {
  got = 0;
  OpenFile* f = lookup(handle);
  if (!f) return dos_error::kInvalidHandle;
  if (f->access == 1) return dos_error::kAccessDenied;
  if (int err = injected_fault(DosCall::kRead, handle)) return dos_error_from_errno(err);
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < count) {
    ssize_t n = ::read(f->fd, out + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? dos_error::kReadFault : dos_error_from_errno(errno);
    }
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  return 0;
}

std::uint16_t dos_seek(std::uint16_t handle, std::uint32_t offset) {
  OpenFile* f = lookup(handle);
  if (!f) return dos_error::kInvalidHandle;
  if (lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return dos_error_from_errno(errno);
  return 0;
}

std::uint16_t dos_file_size(std::uint16_t handle, std::uint32_t& size) {
  size = 0;
  OpenFile* f = lookup(handle);
  if (!f) return dos_error::kInvalidHandle;
  if (int err = injected_fault(DosCall::kStat, handle)) return dos_error_from_errno(err);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return dos_error_from_errno(errno);
  // DOS sizes are 32 bits.
  size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
  return 0;
}

std::uint16_t dos_close(std::uint16_t handle) {
  OpenFile* f = lookup(handle);
  if (!f) return dos_error::kInvalidHandle;
  int fd = f->fd;
  f->fd = -1;
  f->access = 0;
  // Linux closes the descriptor even when close reports EINTR: never retry.
  if (::close(fd) != 0 && errno != EINTR) return dos_error_from_errno(errno);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Region locks: record locks on the open file description, so two handles of the same
// process conflict as two DOS handles do, and the locks reach other processes and hosts.

namespace {

std::uint16_t set_region_lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length,
                              bool lock) {
  OpenFile* f = lookup(handle);
  if (!f) return dos_error::kInvalidHandle;
  if (length == 0) return 0;  // an empty region holds nothing to lock
  if (lock) {
    if (int err = injected_fault(DosCall::kLock, handle)) return dos_error_from_errno(err);
  }
  struct flock fl {};
  fl.l_type = static_cast<short>(!lock ? F_UNLCK : (f->access == 0 ? F_RDLCK : F_WRLCK));
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
#ifdef F_OFD_SETLK
  int cmd = F_OFD_SETLK;
#else
  int cmd = F_SETLK;
#endif
  int r;
  do {
    r = fcntl(f->fd, cmd, &fl);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;
  // Another holder of the region: EACCES or EAGAIN, depending on the host.
  if (errno == EACCES || errno == EAGAIN) return dos_error::kLockViolation;
  return dos_error_from_errno(errno);
}

}  // namespace

std::uint16_t dos_lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return set_region_lock(handle, offset, length, true);
}

std::uint16_t dos_unlock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return set_region_lock(handle, offset, length, false);
}

bool dos_handle_is_named(std::uint16_t handle, std::string_view name) {
  OpenFile* f = lookup(handle);
  if (!f || injected_fault(DosCall::kStat, handle) != 0) return false;
  std::string path;
  if (!resolve_dos_name(name, path)) return false;
  struct stat held, named;
  if (fstat(f->fd, &held) != 0 || stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

namespace {

// File systems whose clients keep a file's size and pages apart from the server: FUSE
// (GlusterFS and the like), NFS, SMB and CIFS, Ceph, 9P, AFS.
bool client_keeps_copies(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546:  // FUSE
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
      return true;
    default:
      return false;
  }
}

}  // namespace

std::uint16_t dos_read_afresh(std::uint16_t handle) {
  OpenFile* f = lookup(handle);
  if (!f) return dos_error::kInvalidHandle;
  if (int err = injected_fault(DosCall::kStat, handle)) return dos_error_from_errno(err);
  struct statfs fs;
  if (fstatfs(f->fd, &fs) != 0) return dos_error_from_errno(errno);
  if (!client_keeps_copies(fs)) return 0;
  // The size as the server has it now: a forced attribute fetch, which also drops the
  // pages of a file whose size changed; then the pages kept of a file of the same size.
  struct statx sx;
  if (statx(f->fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &sx) != 0)
    return dos_error_from_errno(errno);
  posix_fadvise(f->fd, 0, 0, POSIX_FADV_DONTNEED);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Find first.

namespace {

// DOS wildcards, letter case ignored: "?" one character, "*" any run. A pattern that ends
// in ".*" also matches a name without an extension, as "*.*" matches every file.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  // "NAME.*" against "NAME": the rest of the pattern is the empty extension.
  return pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos;
}

}  // namespace

namespace {

// Every regular file that pattern matches; stops at the first when first_only.
std::uint16_t find_matches(std::string_view pattern, bool first_only,
                           std::vector<std::string>* names) {
  if (pattern.empty()) return dos_error::kFileNotFound;
  std::size_t sep = pattern.find_last_of("\\/");
  std::string_view dir_part, last;
  if (sep != std::string_view::npos) {
    dir_part = pattern.substr(0, sep + 1);
    last = pattern.substr(sep + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    dir_part = pattern.substr(0, 2);
    last = pattern.substr(2);
  } else {
    last = pattern;
  }
  if (last.empty()) return dos_error::kFileNotFound;

  std::string dir = ".";
  if (!dir_part.empty() && !resolve_dos_name(dir_part, dir)) return dos_error::kPathNotFound;
  if (dir.empty()) dir.assign(1, '.');
  if (int err = injected_fault(DosCall::kFind, 0)) return dos_error_from_errno(err);
  // A search for one name without wildcards (is this list file there?) is answered by
  // the file the name resolves to when that is a regular file, without reading the whole
  // directory; otherwise the directory is read, since another entry of that name in
  // another letter case may still be a regular file.
  if (first_only && last.find_first_of("*?") == std::string_view::npos && last[0] != '.') {
    std::string path;
    struct stat st;
    if (resolve_dos_name(pattern, path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return 0;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) {
    // A directory out of reach (a server gone, a stale handle) is a general failure, to
    // be tried again; any other failure means there is no such directory.
    std::uint16_t code = dos_error_from_errno(errno);
    return code == dos_error::kGeneralFailure ? code : dos_error::kPathNotFound;
  }
  std::uint16_t result = dos_error::kFileNotFound;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // dot-files are the host's hidden files
    if (!wildcard_match(last, e->d_name)) continue;
    struct stat st;
    if (stat(join(dir, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      result = 0;
      if (names) names->emplace_back(e->d_name);
      if (first_only) break;
    }
  }
  closedir(d);
  return result;
}

}  // namespace

std::uint16_t dos_find_first(std::string_view pattern) {
  return find_matches(pattern, true, nullptr);
}

std::uint16_t dos_find_names(std::string_view pattern, std::vector<std::string>& names) {
  names.clear();
  return find_matches(pattern, false, &names);
}

std::uint16_t dos_get_attributes(std::string_view name, std::uint8_t& attributes) {
  attributes = 0;
  std::string path;
  if (name.empty()) return dos_error::kFileNotFound;
  if (!resolve_dos_name(name, path)) return dos_error::kPathNotFound;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return not_found_code(path);
    return dos_error_from_errno(errno);
  }
  if (S_ISDIR(st.st_mode)) attributes |= dos_attribute::kDirectory;
  if ((st.st_mode & 0222) == 0) attributes |= dos_attribute::kReadOnly;
  return 0;
}

HostKind host_kind(std::string_view name) {
  std::string path;
  struct stat st;
  if (name.empty() || !resolve_dos_name(name, path) || stat(path.c_str(), &st) != 0)
    return HostKind::kNone;
  if (S_ISREG(st.st_mode)) return HostKind::kFile;
  if (S_ISDIR(st.st_mode)) return HostKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return HostKind::kFifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return HostKind::kDevice;
  return HostKind::kOther;
}

bool share_installed() {
  return true;
}

std::string host_form(std::string_view name) {
  std::string path;
  if (!resolve_dos_name(name, path)) {
    std::string drive(name.substr(0, 2));
    return "no host directory: drive " + drive + " has no --drive=" + drive + "DIR";
  }
  if (path.empty() || path[0] != '/') {
    std::string here = current_directory();
    if (path.empty() || path == ".") return here;
    if (path.rfind("./", 0) == 0) path = path.substr(2);
    path = here + (here.size() > 1 ? "/" : "") + path;
  }
  return path;
}

std::string current_directory() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

bool change_directory(const std::string& host_dir) {
  return ::chdir(host_dir.c_str()) == 0;
}

}  // namespace pc
