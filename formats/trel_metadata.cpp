#include <trel/formats/trel_metadata.h>

namespace trel {

thread_local TImageMetadata ProcessedImgMetadata;
thread_local TImageMetadata SaveImgMetadata;

}  // namespace trel
