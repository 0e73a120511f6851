/*
 * Copies the archive's counts once, at construction, narrowed to int, and turns the videos' bytes
 * into text, so new counts need a new object.
 */
#include "app/model/ArchiveView.h"

#include "app/values/QtValues.h"

#include "core/record/RecordingText.h"

namespace velmora {

ArchiveView::ArchiveView(const ArchiveCounts& archive, QObject* parent)
    : QObject(parent), recordings_(static_cast<int>(archive.recordings)),
      transcripts_(static_cast<int>(archive.transcripts)), waiting_(static_cast<int>(archive.waiting)),
      videoText_(qtOptionalText(RecordingText::archiveVideo(archive.videoBytes))) {}

} // namespace velmora
