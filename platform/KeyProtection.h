#pragma once

#include <juce_core/juce_core.h>

// Secrets at rest (the user's provider keys): sealed under a key of the
// user's own, so a settings file copied elsewhere or shown to someone holds
// nothing they can use. It does not keep them from programs that run as the
// same user, who can read the key file as well.
//
// Form of a sealed value (assistant/README.md describes it for other readers):
//   "v1:" + standard Base64 (with "=" padding) of nonce (12 bytes) ‖
//   ciphertext ‖ tag (16 bytes), AES-256-GCM, the plain text's UTF-8 bytes
//   as the message and the purpose (the settings property name) as the
//   associated data, under the 32 bytes of the user key file.
//
// The user key file is the application-data folder (~/.config) / VornLabs /
// ".user-key": exactly 32 random bytes, mode 0600, made on first need and
// never replaced; every instance and program of the same user reads it.
namespace orvelline::platform {

juce::File userKeyFile();

struct SealResult {
    juce::String text;   // the sealed value, or the plain text when opening
    juce::String error;  // empty on success; else a sentence fragment such as
                         // "the key file /… is not 32 bytes long"
    bool ok() const { return error.isEmpty(); }
};

// Seals a text for one purpose; makes the user key file when there is none.
SealResult sealText(const juce::String& plain, const juce::String& purpose);

// Opens a value that sealText made for the same purpose. Never makes the key
// file: a value sealed under a key that is gone cannot be opened anyway.
SealResult openText(const juce::String& sealed, const juce::String& purpose);

// Whether a stored value is in a sealed form, of this version ("v1:") or of
// any other ("v" + digits + ":"), or in the Windows data-protection form of
// the product's Windows version, none of which is ever a plain key.
bool looksSealed(const juce::String& stored);

}  // namespace orvelline::platform
