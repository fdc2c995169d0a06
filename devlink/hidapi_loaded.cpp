// SPDX-License-Identifier: GPL-2.0-or-later
// The system's hidapi, loaded at its first call rather than when the program starts: for kvbook,
// which reaches the logger only in `sync`, while loading hidapi and the udev library it brings
// took some half a millisecond of every other command. Each function of hidapi that the device
// link calls is defined here with hidapi's own declaration (so the compiler checks the signature)
// and finds hidapi's at its first call. A call of a function that is not here fails at the link:
// add it below.
#include <dlfcn.h>
#include <hidapi/hidapi.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

namespace {

// The soname of the hidapi that the build compiled against (Debian's libhidapi-hidraw0).
constexpr const char* kHidapi = "libhidapi-hidraw.so.0";

// Why hidapi could not be loaded, for hid_error(nullptr); empty when it was.
std::wstring& loadFailure() {
    static std::wstring failure;
    return failure;
}

void* library() {
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        handle = dlopen(kHidapi, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) return;
        const char* why = dlerror();
        const std::string text = std::string("the USB HID library (") + kHidapi +
                                 ") cannot be loaded" + (why != nullptr ? ": " : "") +
                                 (why != nullptr ? why : "");
        loadFailure().assign(text.begin(), text.end());
    });
    return handle;
}

// hidapi's function `name`, or null when hidapi or the function is missing.
template <class Function> Function resolve(const char* name) {
    void* const handle = library();
    void* const symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
    if (handle != nullptr && symbol == nullptr) {
        const std::string text =
            std::string("the USB HID library installed (") + kHidapi + ") lacks " + name;
        loadFailure().assign(text.begin(), text.end());
    }
    Function function = nullptr;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

} // namespace

// Without hidapi, each function answers as hidapi does when it fails: -1 or null, and
// hid_error(nullptr) says why.

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    static const auto real = resolve<decltype(&::hid_init)>("hid_init");
    return real != nullptr ? real() : -1;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    static const auto real = resolve<decltype(&::hid_exit)>("hid_exit");
    return real != nullptr ? real() : 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
    static const auto real = resolve<decltype(&::hid_enumerate)>("hid_enumerate");
    return real != nullptr ? real(vendor_id, product_id) : nullptr;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    static const auto real = resolve<decltype(&::hid_free_enumeration)>("hid_free_enumeration");
    if (real != nullptr) real(devs);
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id,
                                                 unsigned short product_id,
                                                 const wchar_t* serial_number) {
    static const auto real = resolve<decltype(&::hid_open)>("hid_open");
    return real != nullptr ? real(vendor_id, product_id, serial_number) : nullptr;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data,
                                          size_t length) {
    static const auto real = resolve<decltype(&::hid_write)>("hid_write");
    return real != nullptr ? real(dev, data, length) : -1;
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data,
                                                 size_t length, int milliseconds) {
    static const auto real = resolve<decltype(&::hid_read_timeout)>("hid_read_timeout");
    return real != nullptr ? real(dev, data, length, milliseconds) : -1;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    static const auto real = resolve<decltype(&::hid_close)>("hid_close");
    if (real != nullptr) real(dev);
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    static const auto real = resolve<decltype(&::hid_error)>("hid_error");
    if (real != nullptr) return real(dev);
    return loadFailure().c_str();
}

} // extern "C"
