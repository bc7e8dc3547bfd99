/*
 * Seals short texts with AES-256-GCM under a 32-byte key kept in a per-user file, and opens them
 * again. Sealing gets its key through readOrMakeKey, which may create the file. Opening uses
 * readKey alone and fails when the file is absent. Both directions must agree on the byte layout
 * (nonce, ciphertext, tag) and on the purpose, which is authenticated but not stored. Failures
 * travel back as sentence fragments, and an empty string means success.
 */
#include "platform/KeyProtection.h"

#include "readings/ProductFiles.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace orvelline::platform {

namespace {

constexpr size_t keySize = 32;
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;
const char* const prefix = "v1:";
// The start of every Base64 blob of the Windows data-protection call.
const char* const windowsBlobStart = "AQAAANCMnd8BFdERjHoAwE/Cl+s";

// The 32 bytes of the key, wiped when it goes out of scope.
struct UserKey {
    std::array<unsigned char, keySize> bytes{};
    ~UserKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

juce::String describe(const juce::File& file) { return file.getFullPathName(); }

// Reads the key file (never through a link, never blocking on what it is);
// the error says why it cannot serve.
juce::String readKey(const juce::File& file, UserKey& key) {
    // A symbolic link as the last path component fails here with ELOOP and gets the "cannot be
    // read" text. A FIFO opens at once, without waiting for a writer, and is then turned away by
    // the S_ISREG test.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return "there is no key file " + describe(file);
        return "the key file " + describe(file) + " cannot be read: " + juce::String::fromUTF8(std::strerror(errno));
    }
    struct stat st {};
    juce::String error;
    // Type and size are checked on the open descriptor, not on the path, so the file examined is
    // the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the key file " + describe(file) + " is not a plain file";
    } else if (st.st_size != static_cast<off_t>(keySize)) {
        error = "the key file " + describe(file) + " is not " + juce::String(static_cast<int>(keySize)) + " bytes long";
    } else {
        size_t got = 0;
        // A read may return fewer bytes than asked for. A file that shrinks after the size check
        // gives n == 0, which ends the loop with got below 32 and leads to the error.
        while (got < keySize) {
            const ssize_t n = ::read(fd, key.bytes.data() + got, keySize - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got != keySize) error = "the key file " + describe(file) + " cannot be read";
    }
    ::close(fd);
    return error;
}

// Reads the key file, making it first when there is none.
juce::String readOrMakeKey(UserKey& key) {
    const auto file = userKeyFile();
    if (!file.exists()) {
        UserKey fresh;
        size_t got = 0;
        while (got < keySize) {
            const ssize_t n = ::getrandom(fresh.bytes.data() + got, keySize - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "no random bytes for a key: " + juce::String::fromUTF8(std::strerror(errno));
            got += static_cast<size_t>(n);
        }
        // A false return with an empty reason is not an error here; control goes on to readKey,
        // which uses the file that is there.
        juce::String reason;
        // Of two programs starting at once, one puts its key in place and
        // the other reads that one.
        if (!createBytesExclusively(file, fresh.bytes.data(), keySize, 0600, &reason) && reason.isNotEmpty())
            return "the key file " + describe(file) + " cannot be made: " + reason;
    }
    // The key is read back even when this call has just made it, so sealing always uses the bytes
    // that are in the file, whoever wrote them.
    return readKey(file, key);
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

juce::File userKeyFile() {
    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    return childFile(childFile(appData, "VornLabs"), ".user-key");
}

// Needs at least one digit between "v" and the colon. In "v1:abc" the colon is at 2 and
// substring(1, 2) is "1", so it matches. In "v:abc" the colon is at 1 and colon > 1 rejects it,
// which matters because containsOnly accepts an empty string.
bool looksSealed(const juce::String& stored) {
    if (stored.startsWith(windowsBlobStart)) return true;
    if (!stored.startsWithChar('v')) return false;
    const int colon = stored.indexOfChar(':');
    return colon > 1 && stored.substring(1, colon).containsOnly("0123456789");
}

SealResult sealText(const juce::String& plain, const juce::String& purpose) {
    UserKey key;
    if (auto error = readOrMakeKey(key); error.isNotEmpty()) return {{}, error};

    // GCM loses its protection if a nonce repeats under the same key, so every call draws a new
    // one. Sealing the same text twice therefore gives different values.
    std::array<unsigned char, nonceSize> nonce{};
    if (::getrandom(nonce.data(), nonce.size(), 0) != static_cast<ssize_t>(nonce.size()))
        return {{}, "no random bytes for a nonce"};

    const char* message = plain.toRawUTF8();
    const int messageSize = static_cast<int>(std::strlen(message));
    const char* aad = purpose.toRawUTF8();
    // GCM ciphertext is as long as the message, so the size is exact: a 20-byte text takes 12 + 20
    // + 16 = 48 bytes, which is 64 Base64 characters after the prefix.
    juce::MemoryBlock out(nonceSize + static_cast<size_t>(messageSize) + tagSize);
    auto* bytes = static_cast<unsigned char*>(out.getData());
    std::memcpy(bytes, nonce.data(), nonceSize);

    CipherContext c;
    int n = 0, total = 0;
    // The order matters: cipher, nonce length, then key and nonce, then the purpose, then the
    // message. An update with a null output pointer feeds associated data, which has to come
    // before any message bytes.
    bool ok = c.ctx != nullptr && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) == 1 &&
              EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes.data(), nonce.data()) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad),
                                static_cast<int>(std::strlen(aad))) == 1 &&
              EVP_EncryptUpdate(c.ctx, bytes + nonceSize, &n, reinterpret_cast<const unsigned char*>(message),
                                messageSize) == 1;
    // The message update overwrote the count left by the purpose, so n is the ciphertext length
    // alone.
    total = n;
    ok = ok && EVP_EncryptFinal_ex(c.ctx, bytes + nonceSize + total, &n) == 1;
    // The tag exists only after the final step.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                                   bytes + nonceSize + static_cast<size_t>(messageSize)) == 1;
    if (!ok) return {{}, "the cipher refused the key"};
    return {prefix + juce::Base64::toBase64(out.getData(), out.getSize()), {}};
}

SealResult openText(const juce::String& sealed, const juce::String& purpose) {
    const juce::String notOpen = "the value does not open with this computer's key";
    if (!sealed.startsWith(prefix)) return {{}, "the value is not in a form this version reads"};
    const auto base64 = sealed.substring(static_cast<int>(std::strlen(prefix)));
    juce::MemoryOutputStream decoded;
    // 28 bytes is the least possible, for an empty text. Encoding the bytes again and comparing
    // admits only the one standard spelling, not variants the decoder may tolerate.
    if (!juce::Base64::convertFromBase64(decoded, base64) || decoded.getDataSize() < nonceSize + tagSize ||
        juce::Base64::toBase64(decoded.getData(), decoded.getDataSize()) != base64)
        return {{}, "the value is not whole"};

    UserKey key;
    if (auto error = readKey(userKeyFile(), key); error.isNotEmpty()) return {{}, error};

    const auto* bytes = static_cast<const unsigned char*>(decoded.getData());
    const size_t messageSize = decoded.getDataSize() - nonceSize - tagSize;
    // The extra byte keeps plain.data() non-null for an empty text; a null output would make the
    // message update treat its input as associated data.
    std::vector<unsigned char> plain(messageSize + 1);
    const char* aad = purpose.toRawUTF8();
    std::array<unsigned char, tagSize> tag{};
    std::memcpy(tag.data(), bytes + nonceSize + messageSize, tagSize);

    CipherContext c;
    int n = 0;
    // Mirrors the order used for sealing. The tag must be set before the final step, which
    // compares it and fails if the key, the purpose or any sealed byte differs.
    const bool ok =
        c.ctx != nullptr && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes.data(), bytes) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad),
                          static_cast<int>(std::strlen(aad))) == 1 &&
        EVP_DecryptUpdate(c.ctx, plain.data(), &n, bytes + nonceSize, static_cast<int>(messageSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, plain.data() + n, &n) == 1;
    juce::String text;
    // Decrypted bytes count as genuine only once the tag has matched, so no text is built from
    // them otherwise.
    if (ok) text = juce::String::fromUTF8(reinterpret_cast<const char*>(plain.data()), static_cast<int>(messageSize));
    // Comes before both returns, so the buffer is wiped whether or not the value opened.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok) return {{}, notOpen};
    return {text, {}};
}

}  // namespace orvelline::platform
