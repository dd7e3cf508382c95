// Single-context fast-path records: with "ZIV_perfThreadSpecificFunctions"
// on, the first two contexts created get private copies of fourteen float
// forms of glNormal, glVertex, glTexCoord and glColor that find their
// context in a process-wide owner slot instead of thread-local storage.
#pragma once

struct GLContext;

inline constexpr int kFastPathRecordCount = 2;
inline constexpr int kFastPathMemberCount = 14;

// The context owning each record; null when the record is free.
extern GLContext* fastPathOwners[kFastPathRecordCount];

// Context creation, after the dispatch copies are made: claims a free
// record and writes its members into the context's exec copy.
void ClaimFastPathRecord(GLContext* context);
// Context destruction: frees the context's record.
void ReleaseFastPathRecord(GLContext* context);

// The GL names the members replace, in record order.
const char* FastPathMemberName(int member);
