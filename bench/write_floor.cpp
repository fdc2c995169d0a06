// SPDX-License-Identifier: GPL-2.0-or-later
// The write floor of a run that wrote the files of a folder: the time to write the same bytes
// into the same number of new files in a new folder beside it, sync each file and the folder once,
// as any program that promises its files are on the disk must at least spend. Prints the median
// in ms of RUNS runs.
// Usage: write_floor FOLDER [RUNS]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool writeAll(int handle, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(handle, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One run: the files into `folder` (made new), each synced, then the folder synced.
bool writeFloor(const fs::path& folder, const std::vector<std::string>& files) {
    fs::create_directory(folder);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string path = (folder / ("file" + std::to_string(k))).string();
        const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (handle < 0) return false;
        const bool ok = writeAll(handle, files[k]) && ::fsync(handle) == 0;
        ::close(handle);
        if (!ok) return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_floor FOLDER [RUNS]\n");
        return 2;
    }
    const fs::path source = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    std::vector<std::string> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(source, error)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (error) {
        std::fprintf(stderr, "write_floor: cannot read %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    const fs::path target = source.parent_path() / (source.filename().string() + ".floor");
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(target);
        const auto start = std::chrono::steady_clock::now();
        if (!writeFloor(target, files)) {
            std::fprintf(stderr, "write_floor: cannot write into %s\n", target.c_str());
            return 1;
        }
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    fs::remove_all(target);
    std::sort(times.begin(), times.end());
    std::printf("%.1f\n", times[times.size() / 2]);
    return 0;
}
