// The headers that the WebAssembly build compiles include nothing of
// PortAudio, which it does not have. Natively PortAudio's header is always
// on the include path, so this is checked by its guard.
#include "varnel/AudioDecoder.h"
#include "varnel/Base64Utils.h"
#include "varnel/CaptureWindow.h"
#include "varnel/DecoderException.h"
#include "varnel/HexUtils.h"
#include "varnel/Message.h"
#include "varnel/MessageException.h"
#include "varnel/MessageParser.h"
#include "varnel/RawMessage.h"
#include "varnel/RecordingScanner.h"
#include "varnel/Resampler.h"
#include "varnel/SampleConversion.h"

#ifdef PORTAUDIO_H
#error "a platform-free header of the capture library includes PortAudio"
#endif
