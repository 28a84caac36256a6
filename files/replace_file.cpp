#include "files/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string folder_of(const std::string& name)
{
    const auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string base_of(const std::string& name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// ".NAME.XXXXXX" in the folder of `name`, NAME cut so that the whole stays
// within the file-name limit: the longest name a user may type can be saved.
std::string temp_pattern(const std::string& name)
{
    constexpr std::string_view kSuffix = ".XXXXXX";
    const std::string base = base_of(name).substr(0, NAME_MAX - 1 - kSuffix.size());
    return folder_of(name) + "/." + base + std::string(kSuffix);
}

mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file a save replaces: the name itself, or where a link leads (so the
// link stays). False for a link that leads nowhere.
bool replaced_path(const std::string& name, std::string& path)
{
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        path = name;
        return true;
    }
    char* real = realpath(name.c_str(), nullptr);
    if (real == nullptr)
        return false;
    path = real;
    std::free(real);
    return true;
}
}  // namespace

bool open_replacement(const std::string& chosen, Replacement& r)
{
    r = Replacement{};
    std::string name;
    if (chosen.empty() || chosen.back() == '/') {
        errno = EISDIR;
        return false;
    }
    if (!replaced_path(chosen, name))
        return false;
    mode_t mode = new_file_mode();
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {  // a pipe or a device cannot be replaced by a file
            errno = EINVAL;
            return false;
        }
        if ((st.st_mode & 0222) == 0 || access(name.c_str(), W_OK) != 0) {
            errno = EACCES;
            return false;
        }
        mode = st.st_mode & 07777;
    }
    std::string temp = temp_pattern(name);
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    if (fchmod(fd, mode) != 0 || (r.file = fdopen(fd, "wb")) == nullptr) {
        const int e = errno;
        close(fd);
        unlink(temp.c_str());
        errno = e;
        return false;
    }
    r.name = name;
    r.temp_path = temp;
    return true;
}

bool commit_replacement(Replacement& r)
{
    if (r.file == nullptr)
        return false;
    bool ok = std::fflush(r.file) == 0 && !std::ferror(r.file);
    ok = fsync(fileno(r.file)) == 0 && ok;
    ok = std::fclose(r.file) == 0 && ok;
    r.file = nullptr;
    ok = ok && std::rename(r.temp_path.c_str(), r.name.c_str()) == 0;
    if (!ok)
        unlink(r.temp_path.c_str());
    return ok;
}

void abandon_replacement(Replacement& r)
{
    if (r.file != nullptr)
        std::fclose(r.file);
    r.file = nullptr;
    if (!r.temp_path.empty())
        unlink(r.temp_path.c_str());
}
