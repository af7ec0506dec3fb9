// The update form: adds, changes or deletes one song for the browse that calls it on its own
// thread. The request comes in CallRequest (for change and delete the song is in the thread's
// record buffer, read with WATCH; for insert the buffer is cleared); CallResponse tells whether
// the file was changed.
#pragma once

namespace cantabox {

void UpdateCantabox();

}  // namespace cantabox
