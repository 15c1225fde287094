/*
 * Keeps one table password with its key. Initialize hashes the text with MD5 and asks the engine
 * for a cipher context built from the 16 digest bytes. GetCheckValue enciphers that digest, and
 * CompareDigest deciphers a stored check value and compares it with the digest. Copy shares the
 * context pointer with its source.
 */
#include "engine/table/data_password.h"

#include <cstring>

#include "engine/io/crypto_context.h"
#include "engine/io/data_engine.h"

namespace kura {

TDataPassword::TDataPassword(TDataEngine* Engine, TDataSession* Owner)
    : FDataEngine(Engine), FDataSession(Owner) {}

void TDataPassword::Initialize(const AnsiString& Password) {
  TMD5Digest digest = MD5Digest(Password);
  uint8_t key[16];
  digest.ToBytes(key);
  FData = FDataEngine->CryptoInit(key, sizeof key);
  FPassword = Password;
  FDigest = digest;
}

bool TDataPassword::CompareDigest(const uint8_t Value[16]) const {
  // Without a context (never initialized) no check value fits, and Encrypt/Decrypt leave buffers
  // unchanged.
  if (!FData) return false;
  uint8_t copy[16];
  // Deciphered in a local copy so the caller's stored check value is not altered.
  std::memcpy(copy, Value, sizeof copy);
  Decrypt(copy, sizeof copy);
  uint8_t digest[16];
  FDigest.ToBytes(digest);
  return std::memcmp(copy, digest, sizeof copy) == 0;
}

void TDataPassword::Copy(const TDataPassword& Value) {
  FPassword = Value.FPassword;
  FDigest = Value.FDigest;
  FData = Value.FData;
}

void TDataPassword::GetCheckValue(uint8_t Value[16]) const {
  FDigest.ToBytes(Value);
  Encrypt(Value, 16);
}

void TDataPassword::Encrypt(uint8_t* Buffer, size_t BufferSize) const {
  if (FData) FDataEngine->Encrypt(*FData, Buffer, BufferSize);
}

void TDataPassword::Decrypt(uint8_t* Buffer, size_t BufferSize) const {
  if (FData) FDataEngine->Decrypt(*FData, Buffer, BufferSize);
}

}  // namespace kura
