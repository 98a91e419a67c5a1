// FLAC through libFLAC's stream encoder, which writes a valid stream to any output: on
// a file it goes back at the end to put the length and the MD5 sum into STREAMINFO; on
// a pipe it never seeks, and STREAMINFO says "length unknown", as a stream's may.

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "flac_output.h"
#include "output_file.h"

namespace trelkin::host {
namespace {

// libFLAC's reasons in words: its own strings are the names of its constants.
const char* InitFailure(FLAC__StreamEncoderInitStatus status) {
  // There is no default case, so a compiler can warn of a status that the list lacks. The last two
  // leave the switch for the general sentence below it.
  switch (status) {
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS: return "FLAC holds 1 to 8 channels";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE: return "FLAC holds 4 to 32 bits a sample";
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE: return "FLAC can't hold that sample rate";
    case FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE:
      return "a FLAC stream that every decoder plays holds at most 655350 Hz, and the plug-in reported more";
    case FLAC__STREAM_ENCODER_INIT_STATUS_UNSUPPORTED_CONTAINER:
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_CALLBACKS:
    case FLAC__STREAM_ENCODER_INIT_STATUS_ALREADY_INITIALIZED:
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BLOCK_SIZE:
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_MAX_LPC_ORDER:
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_QLP_COEFF_PRECISION:
    case FLAC__STREAM_ENCODER_INIT_STATUS_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER:
    case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_METADATA:
      return "libFLAC refused the encoder's parameters";
    case FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR:
    case FLAC__STREAM_ENCODER_INIT_STATUS_OK:
      break;
  }
  return "libFLAC's encoder could not start";
}

const char* StateFailure(FLAC__StreamEncoderState state) {
  switch (state) {
    case FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR: return "out of memory";
    // Check prefers WriteAll's own reason, so these words are for a failure without one, such as
    // an error from SeekCallback.
    case FLAC__STREAM_ENCODER_IO_ERROR:
    case FLAC__STREAM_ENCODER_CLIENT_ERROR: return "the output could not be written";
    case FLAC__STREAM_ENCODER_VERIFY_DECODER_ERROR:
    case FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA: return "libFLAC's check of what it encoded failed";
    default: return "libFLAC's encoder failed";
  }
}

// Feeds PCM to the encoder, which hands its output back through the callbacks during these same
// calls. Begin comes first, then the writes, then Finish or Discard. A callback can return only a
// status, so WriteCallback leaves its reason in writeError_, and Check passes it on to the caller.
class FlacOutput final : public AudioOutput {
 public:
  FlacOutput(OutputTarget target, const PcmLayout& layout, OutputTags tags)
      : AudioOutput(std::move(target)), layout_(layout), tags_(std::move(tags)) {}
  // The encoder is deleted while this object and the descriptor, which its callbacks use, still
  // exist. The base class closes the descriptor only afterwards.
  ~FlacOutput() override { Release(); }

  bool Begin(std::string* error) override {
    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) {
      if (error) *error = "cannot write FLAC to " + name() + ": out of memory";
      return false;
    }
    // The setters must come before init_stream, which is also what judges the values: a layout
    // that FLAC can't hold shows up in its status, not here.
    FLAC__stream_encoder_set_channels(encoder_, static_cast<unsigned>(layout_.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder_, static_cast<unsigned>(layout_.bits));
    FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<unsigned>(layout_.rate));
    FLAC__stream_encoder_set_compression_level(encoder_, 5);
    if (!SetComments()) {
      if (error) *error = "cannot write FLAC to " + name() + ": out of memory";
      return false;
    }
    // start_ is where the stream begins in the output, or negative when the output can't be
    // rewritten. The seek and tell callbacks are given or left out together, since libFLAC refuses
    // the first without the second.
    start_ = output_file::RewritablePosition(fd());
    const bool seekable = start_ >= 0;
    // This call already sends the stream's header and metadata through WriteCallback, so start_
    // and the comments have to be in place before it.
    const FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
        encoder_, WriteCallback, seekable ? SeekCallback : nullptr, seekable ? TellCallback : nullptr, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      if (error) *error = "cannot write FLAC to " + name() + ": " + InitFailure(status);
      return false;
    }
    return Check(error);
  }

  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    // libFLAC takes signed samples in 32-bit words: 8-bit unsigned samples are centred.
    const std::size_t sampleBytes = static_cast<std::size_t>(layout_.bits / 8);
    // The vector keeps its capacity, so blocks of the same size don't allocate again. In 16-bit
    // stereo, 4096 bytes make 2048 samples.
    samples_.resize(bytes / sampleBytes);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      if (sampleBytes == 1) {
        // Unsigned 8-bit silence is 128: 0, 128 and 255 become -128, 0 and 127.
        samples_[i] = pcm[i] - 128;
      } else {
        // Any size other than one byte is read as two, low byte first. The cast to int16_t
        // restores the sign: the bytes 0x00 0x80 make 0x8000, which becomes -32768 and not 32768,
        // a value outside 16 bits.
        samples_[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
      }
    }
    // libFLAC wants the count per channel: 2048 stereo samples are 1024 frames.
    const auto frames = static_cast<unsigned>(samples_.size() / static_cast<std::size_t>(layout_.channels));
    if (!FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(), frames)) return Check(error, true);
    return Check(error);
  }

  bool Finish(std::string* error) override {
    // This still writes, as the last partial block goes out here, so its result matters and Close
    // has to wait. After a failure the temporary file is left to Discard or the destructor.
    const bool finished = FLAC__stream_encoder_finish(encoder_) != 0;
    if (!finished || !Check(error, !finished)) return false;
    Release();
    return Close(error);
  }

  // The encoder writes what it still holds while the descriptor is open.
  void Discard() override {
    Release();
    AudioOutput::Discard();
  }

 private:
  static FLAC__StreamEncoderWriteStatus WriteCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, unsigned, unsigned, void* self) {
    auto* output = static_cast<FlacOutput*>(self);
    // After one failed write nothing more is sent: later bytes could follow a gap, and the first
    // reason would be overwritten.
    if (output->writeFailed_) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    if (!output->WriteAll(buffer, bytes, &output->writeError_)) {
      output->writeFailed_ = true;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }

  static FLAC__StreamEncoderSeekStatus SeekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
    auto* output = static_cast<FlacOutput*>(self);
    // The encoder counts from its own first byte: with start_ at 100, offset 8 is position 108.
    return output_file::Seek(output->fd(), output->start_ + static_cast<std::int64_t>(offset))
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }

  static FLAC__StreamEncoderTellStatus TellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
    auto* output = static_cast<FlacOutput*>(self);
    const std::int64_t at = output_file::Position(output->fd());
    // A position before start_, or a negative one from a failed call, would wrap to a huge
    // unsigned offset.
    if (at < output->start_) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at - output->start_);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  // Whether the encoder and the output are still well; failed: a call just failed.
  bool Check(std::string* error, bool failed = false) {
    if (writeFailed_) {
      if (error) *error = writeError_;
      return false;
    }
    const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
    // A successful finish leaves the encoder UNINITIALIZED, so that state has to pass too. After a
    // call that returned false, neither state counts as well.
    if (!failed && (state == FLAC__STREAM_ENCODER_OK || state == FLAC__STREAM_ENCODER_UNINITIALIZED)) return true;
    if (error) *error = "cannot encode FLAC for " + name() + ": " + StateFailure(state);
    return false;
  }

  // TITLE and COMMENT in a Vorbis comment block, which the encoder writes after
  // STREAMINFO; false when memory ran out.
  bool SetComments() {
    comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!comments_) return false;
    for (const auto& [field, text] : {std::make_pair("TITLE", &tags_.title), std::make_pair("COMMENT", &tags_.comment)}) {
      // An empty text gets no field. With both empty, the block is still attached, without these
      // entries.
      if (text->empty()) continue;
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      // The first call allocates the entry. Passing false hands that memory to the block instead
      // of copying it, so it is freed with comments_ and must not be freed here.
      if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, field, text->c_str()) ||
          !FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false)) {
        return false;
      }
    }
    return FLAC__stream_encoder_set_metadata(encoder_, &comments_, 1) != 0;
  }

  void Release() {
    // The encoder goes first, because it refers to comments_ and holds no copy. Both pointers are
    // cleared, since Finish or Discard may have been here before the destructor comes.
    if (encoder_) FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
    if (comments_) FLAC__metadata_object_delete(comments_);
    comments_ = nullptr;
  }

  PcmLayout layout_;
  OutputTags tags_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  FLAC__StreamMetadata* comments_ = nullptr;  // kept until the encoder is deleted
  // Stays negative until Begin has found a position that can be returned to.
  std::int64_t start_ = -1;
  std::vector<FLAC__int32> samples_;
  bool writeFailed_ = false;
  std::string writeError_;
};

}  // namespace

bool FlacAvailable(std::string*) { return true; }

std::unique_ptr<AudioOutput> NewFlacOutput(OutputTarget target, const PcmLayout& layout, const OutputTags& tags,
                                           std::string*) {
  // The encoder is created only in Begin, which reports its failures, so the error parameter goes
  // unused here.
  return std::unique_ptr<AudioOutput>(new FlacOutput(std::move(target), layout, tags));
}

}  // namespace trelkin::host
