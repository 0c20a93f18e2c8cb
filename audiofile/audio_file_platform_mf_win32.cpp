// The formats beyond WAV and Ogg Vorbis on Windows: Media Foundation's
// source reader (mfplat, mfreadwrite: system DLLs) decodes MP3, FLAC, AAC
// and ALAC in MP4, AAC in ADTS, WMA and, where the system has a decoder,
// Opus, to float PCM. Where Media Foundation is missing (Windows N without
// its media pack) MP3 falls back to the Audio Compression Manager; nothing
// is decided by version numbers, only by trying: its DLLs are loaded when
// first needed, so a program of ours starts on a system without them and
// imports only DLLs every Windows has.
//
// The reader reads through our byte source (an IStream of ours wrapped as a
// byte stream), so files and memory blocks open alike. Audio is placed by
// the count of samples decoded, never by the samples' time stamps: under
// Wine an AAC track's first sample is stamped 23.22 ms although the edit
// list has already trimmed the priming, and counting puts it at 0 as every
// other decoder does.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "audiofile/audio_file_codec.h"

namespace audiofile {

namespace {

constexpr int kMaxChannels = 8;
// 100-ns units of Media Foundation's durations and time stamps.
constexpr double kUnitsPerSecond = 1e7;
// A sample stamped this much later than the audio before it ends says the
// decoder skipped damage (GStreamer's decoders drop a bad frame and go on):
// a gap that would shift every later beat, so the read stops there.
constexpr double kGapSeconds = 0.010;
// Ending this much before the length the file announces is a file cut
// short; decoders' own ends differ by a frame or two (AAC's by 5 ms here).
constexpr double kShortEndSeconds = 0.1;

template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Our byte source as a read-only IStream, for MFCreateMFByteStreamOnStream.
// The source belongs to the reader. Media Foundation's byte stream may keep
// the stream (and a read queued on its work thread) after the source reader
// is released, so the decoder detaches it first: a late call then fails
// instead of reaching a source that is gone.
class SourceStream : public IStream {
 public:
  explicit SourceStream(Source* src) : src_(src) {}

  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    src_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Read(void* dst, ULONG n, ULONG* got) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!src_) {
      if (got) *got = 0;
      return E_UNEXPECTED;
    }
    const std::size_t r = src_->Read(dst, n);
    if (got) *got = static_cast<ULONG>(r);
    return r == n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!src_) return E_UNEXPECTED;
    const std::int64_t base = origin == STREAM_SEEK_SET ? 0
                              : origin == STREAM_SEEK_CUR ? src_->Tell() : src_->size();
    if (!src_->Seek(base + move.QuadPart)) return STG_E_INVALIDFUNCTION;
    if (now) now->QuadPart = static_cast<ULONGLONG>(src_->Tell());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!src_) return E_UNEXPECTED;
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = static_cast<ULONGLONG>(src_->size());
    st->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  virtual ~SourceStream() = default;
  Source* src_;
  std::mutex mutex_;  // the byte stream may read on a work queue thread
  std::atomic<ULONG> refs_{1};
};

// The entry points of Media Foundation and COM we use, looked up once per
// process and kept to the end (a reader may be opened on any thread at any
// time); `ok` is false where the system lacks them.
struct MfApi {
  bool ok = false;
  HRESULT(WINAPI* coInitializeEx)(void*, DWORD) = nullptr;
  void(WINAPI* coUninitialize)() = nullptr;
  HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
  HRESULT(WINAPI* createByteStreamOnStream)(IStream*, IMFByteStream**) = nullptr;
  HRESULT(WINAPI* createMediaType)(IMFMediaType**) = nullptr;
  HRESULT(WINAPI* createSourceReaderFromByteStream)(IMFByteStream*, IMFAttributes*,
                                                    IMFSourceReader**) = nullptr;
};

template <typename Fn>
bool Find(HMODULE dll, const char* name, Fn* fn) {
  *fn = dll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
  return *fn != nullptr;
}

const MfApi& Mf() {
  static MfApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    const HMODULE ole = LoadLibraryW(L"ole32.dll");
    const HMODULE plat = LoadLibraryW(L"mfplat.dll");
    const HMODULE rw = LoadLibraryW(L"mfreadwrite.dll");
    MfApi a;
    a.ok = Find(ole, "CoInitializeEx", &a.coInitializeEx) &&
           Find(ole, "CoUninitialize", &a.coUninitialize) &&
           Find(plat, "MFStartup", &a.startup) &&
           Find(plat, "MFCreateMFByteStreamOnStream", &a.createByteStreamOnStream) &&
           Find(plat, "MFCreateMediaType", &a.createMediaType) &&
           Find(rw, "MFCreateSourceReaderFromByteStream", &a.createSourceReaderFromByteStream) &&
           SUCCEEDED(a.startup(MF_VERSION, MFSTARTUP_LITE));
    api = a;
  });
  return api;
}

const wchar_t* ContentType(Format f) {
  switch (f) {
    case Format::kMp3: return L"audio/mpeg";
    case Format::kFlac: return L"audio/flac";
    case Format::kOpus: return L"audio/ogg";
    case Format::kMp4: return L"audio/mp4";
    case Format::kAac: return L"audio/aac";
    case Format::kWma: return L"audio/x-ms-wma";
    default: return L"application/octet-stream";
  }
}

// The codec's name in the stream's native type (Wine's reports the
// decoded type instead; then our reading of the file names it).
const char* CodecName(const GUID& subtype, const char* fallback) {
  if (subtype == MFAudioFormat_AAC) return "AAC";
  if (subtype == MFAudioFormat_ALAC) return "ALAC";
  if (subtype == MFAudioFormat_FLAC) return "FLAC";
  if (subtype == MFAudioFormat_MP3) return "MP3";
  if (subtype == MFAudioFormat_Opus) return "Opus";
  if (subtype == MFAudioFormat_WMAudioV8 || subtype == MFAudioFormat_WMAudioV9 ||
      subtype == MFAudioFormat_WMAudio_Lossless) {
    return "WMA";
  }
  return fallback;
}

class MfDecoder : public Decoder {
 public:
  ~MfDecoder() override {
    Release(reader_);
    Release(bytes_);
    if (stream_) stream_->Detach();
    Release(stream_);
    if (comInit_ && GetCurrentThreadId() == comThread_) Mf().coUninitialize();
  }

  bool Open(Format f, Source* src, Info* info, std::string* error) {
    const char* fallback = f == Format::kMp4 ? Mp4Codec(src) : FormatName(f);
    name_ = fallback;
    format_ = f;
    if (!src->Seek(0)) return Fail(error, ": cannot read the file");
    const MfApi& mf = Mf();
    if (!mf.ok) return Fail(error, ": no decoder on this system");
    // A thread that already chose the single-threaded kind keeps it.
    comInit_ = SUCCEEDED(mf.coInitializeEx(nullptr, COINIT_MULTITHREADED));
    comThread_ = GetCurrentThreadId();
    stream_ = new SourceStream(src);
    if (FAILED(mf.createByteStreamOnStream(stream_, &bytes_))) {
      return Fail(error, ": no decoder on this system");
    }
    IMFAttributes* attrs = nullptr;
    if (SUCCEEDED(bytes_->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&attrs)))) {
      attrs->SetString(MF_BYTESTREAM_CONTENT_TYPE, ContentType(f));
      Release(attrs);
    }
    HRESULT hr = mf.createSourceReaderFromByteStream(bytes_, nullptr, &reader_);
    if (FAILED(hr)) {
      return Fail(error, hr == MF_E_UNSUPPORTED_BYTESTREAM_TYPE || hr == MF_E_INVALIDMEDIATYPE ||
                                 hr == MF_E_UNSUPPORTED_FORMAT || hr == E_FAIL || hr == MF_E_INVALID_FORMAT
                             ? ": damaged, or no decoder on this system"
                             : ": no decoder on this system");
    }
    const DWORD audio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
    reader_->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(reader_->SetStreamSelection(audio, TRUE))) return Fail(error, ": no audio stream");
    GUID subtype = GUID_NULL;
    IMFMediaType* native = nullptr;
    if (SUCCEEDED(reader_->GetNativeMediaType(audio, 0, &native))) {
      native->GetGUID(MF_MT_SUBTYPE, &subtype);
      Release(native);
    }
    name_ = CodecName(subtype, fallback);
    if (!SetOutput(audio)) return Fail(error, ": no decoder on this system");
    IMFMediaType* out = nullptr;
    if (FAILED(reader_->GetCurrentMediaType(audio, &out))) return Fail(error, ": no decoder on this system");
    UINT32 channels = 0, rate = 0, bits = 0;
    GUID outType = GUID_NULL;
    out->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
    out->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
    out->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
    out->GetGUID(MF_MT_SUBTYPE, &outType);
    Release(out);
    float_ = outType == MFAudioFormat_Float;
    if (channels < 1 || channels > kMaxChannels || rate < 1 || rate > 0x7FFFFFFF ||
        (float_ ? bits != 32 : bits != 16)) {
      return Fail(error, ": " + std::to_string(channels) + " channels at " + std::to_string(rate) +
                             " Hz, not read");
    }
    channels_ = static_cast<int>(channels);
    queue_.SetChannels(channels_);
    rate_ = static_cast<int>(rate);
    PROPVARIANT v;  // a VT_UI8 here, which holds nothing to clear
    std::memset(&v, 0, sizeof v);
    std::int64_t frames = -1;
    if (SUCCEEDED(reader_->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE),
                                                    MF_PD_DURATION, &v)) &&
        v.vt == VT_UI8) {
      frames = static_cast<std::int64_t>(static_cast<double>(v.uhVal.QuadPart) / kUnitsPerSecond *
                                         rate_ + 0.5);
    }
    announced_ = frames;
    info->format = f;
    info->channels = channels_;
    info->sampleRate = rate_;
    info->frames = frames > 0 ? frames : -1;
    info->tagBpm = 0.0;
    info->codec = name_;
    return true;
  }

  std::int64_t Read(float* out, std::int64_t maxFrames, std::string* error) override {
    while (queue_.frames() == 0 && !ended_) {
      if (!Next(error)) return -1;
    }
    return queue_.Take(out, maxFrames);
  }

  std::int64_t damagedAt() const override { return damagedAt_; }

  bool truncated() const override {
    return ended_ && queue_.frames() == 0 && announced_ > 0 &&
           decoded_ < announced_ - static_cast<std::int64_t>(kShortEndSeconds * rate_);
  }

 private:
  bool Fail(std::string* error, const std::string& why) {
    *error = name_ + why;
    return false;
  }

  // Float if the decoder gives it, else 16-bit PCM, at the stream's own
  // rate and channels.
  bool SetOutput(DWORD audio) {
    for (const GUID& sub : {MFAudioFormat_Float, MFAudioFormat_PCM}) {
      IMFMediaType* t = nullptr;
      if (FAILED(Mf().createMediaType(&t))) return false;
      t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
      t->SetGUID(MF_MT_SUBTYPE, sub);
      if (sub == MFAudioFormat_PCM) t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
      const HRESULT hr = reader_->SetCurrentMediaType(audio, nullptr, t);
      Release(t);
      if (SUCCEEDED(hr)) return true;
    }
    return false;
  }

  // The next decoded sample's audio into the queue; sets ended_ at the end.
  bool Next(std::string* error) {
    DWORD flags = 0;
    LONGLONG when = 0;
    IMFSample* sample = nullptr;
    const HRESULT hr = reader_->ReadSample(static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM),
                                           0, nullptr, &flags, &when, &sample);
    if (FAILED(hr) || (flags & MF_SOURCE_READERF_ERROR)) {
      Release(sample);
      char at[32];
      std::snprintf(at, sizeof at, "%.1f s", static_cast<double>(decoded_) / rate_);
      *error = name_ + ": damaged stream at " + at;
      return false;
    }
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
      Release(sample);
      *error = name_ + ": the stream's format changes inside the file";
      return false;
    }
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) ended_ = true;
    if (!sample) return true;
    // The audio is placed by count; the stamps, less the first one (Wine's
    // AAC starts at 23.22 ms), only show where audio went missing.
    if (firstStamp_ < 0) firstStamp_ = when;
    const double late = static_cast<double>(when - firstStamp_) / kUnitsPerSecond -
                        static_cast<double>(decoded_) / rate_;
    if (late > kGapSeconds && format_ == Format::kMp3) {
      // Damage in an MP3 is passed over as our own front end does: the
      // frames go on after it, and where it was is kept.
      if (damagedAt_ < 0) damagedAt_ = decoded_;
      firstStamp_ = when - static_cast<LONGLONG>(static_cast<double>(decoded_) / rate_ * kUnitsPerSecond);
    } else if (late > kGapSeconds) {
      Release(sample);
      char at[32];
      std::snprintf(at, sizeof at, "%.1f s", static_cast<double>(decoded_) / rate_);
      *error = name_ + ": damaged frame at " + at;
      return false;
    }
    IMFMediaBuffer* buf = nullptr;
    bool ok = SUCCEEDED(sample->ConvertToContiguousBuffer(&buf));
    BYTE* data = nullptr;
    DWORD bytes = 0;
    std::vector<float>& pcm = queue_.tail();
    if (ok && SUCCEEDED(buf->Lock(&data, nullptr, &bytes))) {
      const std::size_t at = pcm.size();
      if (float_) {
        const std::size_t n = bytes / sizeof(float) / channels_ * channels_;
        pcm.resize(at + n);
        const float* f = reinterpret_cast<const float*>(data);
        for (std::size_t i = 0; i < n; ++i) pcm[at + i] = Bounded(f[i]);
      } else {
        const std::size_t n = bytes / sizeof(std::int16_t) / channels_ * channels_;
        pcm.resize(at + n);
        const std::int16_t* s = reinterpret_cast<const std::int16_t*>(data);
        for (std::size_t i = 0; i < n; ++i) pcm[at + i] = s[i] * (1.0f / 32768.0f);
      }
      decoded_ += static_cast<std::int64_t>((pcm.size() - at) / channels_);
      buf->Unlock();
    } else {
      ok = false;
    }
    Release(buf);
    Release(sample);
    if (!ok) {
      *error = name_ + ": the decoder's output cannot be read";
      return false;
    }
    return true;
  }

  std::string name_;
  Format format_ = Format::kMp3;
  bool comInit_ = false;
  DWORD comThread_ = 0;
  SourceStream* stream_ = nullptr;
  IMFByteStream* bytes_ = nullptr;
  IMFSourceReader* reader_ = nullptr;
  bool float_ = false;
  int channels_ = 0;
  int rate_ = 0;
  bool ended_ = false;
  std::int64_t decoded_ = 0;
  std::int64_t announced_ = -1;
  LONGLONG firstStamp_ = -1;
  std::int64_t damagedAt_ = -1;  // the first damage passed over (MP3), -1 none
  PcmQueue queue_;
};

std::unique_ptr<Decoder> OpenMf(Format f, Source* src, Info* info, std::string* error) {
  std::unique_ptr<MfDecoder> dec(new MfDecoder);
  if (!dec->Open(f, src, info, error)) return nullptr;
  return dec;
}

// MP3: Media Foundation where it trims the encoder's delay and padding as
// the LAME tag records them (Wine's does: its decode has the tag's length
// and lines up with the source to the sample), else our own front end over
// the Audio Compression Manager, which trims them itself; Media Foundation
// as it comes only when the system has no ACM decoder. The two are told
// apart by the length each announces, before a sample is decoded.
std::unique_ptr<Decoder> OpenMp3Either(Source* src, Info* info, std::string* error) {
  Info own;
  std::string ownError;
  std::unique_ptr<Decoder> acm = OpenMp3(src, &own, &ownError);
  Info mfInfo;
  std::string mfError;
  std::unique_ptr<Decoder> mf = OpenMf(Format::kMp3, src, &mfInfo, &mfError);
  if (mf && (!acm || (own.frames > 0 && mfInfo.frames == own.frames))) {
    mfInfo.tagBpm = own.tagBpm;
    mfInfo.codec = "MP3 (Media Foundation)";
    *info = mfInfo;
    return mf;
  }
  if (acm) {
    *info = own;
    return acm;
  }
  // Our front end's reason says what is wrong with the file.
  *error = ownError;
  return nullptr;
}

}  // namespace

std::unique_ptr<Decoder> OpenPlatform(Format format, Source* src, Info* info, std::string* error) {
  if (format == Format::kMp3) return OpenMp3Either(src, info, error);
  return OpenMf(format, src, info, error);
}

}  // namespace audiofile
