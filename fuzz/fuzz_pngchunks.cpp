// PNG chunk list: chunks read one after another, without signature or image decoding
// (the chunk CRCs made right), then the values of the typed chunks.
#include <trel/formats/trel_png.h>
#include <trel/platform/dialogs.h>
#include "fuzz/fuzz_common.h"

namespace {

void ReadValues(trel::TChunk& chunk) {
  if (auto* header = dynamic_cast<trel::TChunkIHDR*>(&chunk)) {
    for (int i = 0; i < 5; ++i) header->GetValue(i);
  } else if (auto* palette = dynamic_cast<trel::TChunkPLTE*>(&chunk)) {
    palette->GetPalette();
  } else if (auto* gamma = dynamic_cast<trel::TChunkGAMA*>(&chunk)) {
    gamma->DoAction();
  } else if (auto* transparency = dynamic_cast<trel::TChunkTRNS*>(&chunk)) {
    transparency->GetRGBColor();
  } else if (auto* time = dynamic_cast<trel::TChunkTIME*>(&chunk)) {
    time->GetDateTime();
  } else if (auto* text = dynamic_cast<trel::TChunkTEXT*>(&chunk)) {
    text->GetValue(0), text->GetValue(1);
  } else if (auto* compressed = dynamic_cast<trel::TChunkZTXT*>(&chunk)) {
    compressed->GetValue(0), compressed->GetValue(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::SetMessageDlgHandler([](const std::string&, trel::TMsgDlgType, trel::TMsgDlgButtons,
                                int32_t) { return trel::mrOk; });
  const std::vector<uint8_t> bytes = trel::fuzz::WithPNGCRCs(data, size, 0);
  trel::TMemoryStream stream = trel::fuzz::StreamOf(bytes.data(), bytes.size());
  trel::TPNGImage image;
  trel::TChunkList& chunks = image.Chunks();
  chunks.Clear();
  try {
    // Every chunk read takes at least its 12 bytes of frame, so the loop ends.
    while (stream.Position() < stream.Size()) chunks.AddStream(stream);
  } catch (const trel::Exception&) {
  }
  for (int32_t i = 0; i < chunks.GetCount(); ++i) {
    try {
      ReadValues(chunks.GetItem(i));
    } catch (const trel::Exception&) {
    }
  }
  return 0;
}
