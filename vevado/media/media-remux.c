#include "media/media-remux.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/dstr.h"
#include "util/platform.h"

#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct media_remux_job {
	AVFormatContext *ifmt_ctx;
	const AVOutputFormat *ofmt;
	char *out_path;
	int64_t in_size;
	/* Input stream index -> output stream index, -1 for streams the target cannot carry. */
	int *stream_map;
};

static bool is_copyable_stream(const AVCodecParameters *par)
{
	return par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool media_remux_job_create(media_remux_job_t **job, const char *in_filename, const char *out_filename)
{
	if (!job)
		return false;
	*job = NULL;
	if (!in_filename || !*in_filename || !out_filename || !*out_filename)
		return false;

	const AVOutputFormat *ofmt = av_guess_format(NULL, out_filename, NULL);
	if (!ofmt || (strcmp(ofmt->name, "mp4") != 0 && strcmp(ofmt->name, "mov") != 0)) {
		blog(LOG_WARNING, "media_remux: '%s' is not an mp4 or mov target", out_filename);
		return false;
	}

	AVFormatContext *ic = NULL;
	int ret = avformat_open_input(&ic, in_filename, NULL, NULL);
	if (ret < 0) {
		blog(LOG_WARNING, "media_remux: could not open '%s': %s", in_filename, av_err2str(ret));
		return false;
	}
	ret = avformat_find_stream_info(ic, NULL);
	if (ret < 0) {
		blog(LOG_WARNING, "media_remux: no stream information in '%s': %s", in_filename, av_err2str(ret));
		avformat_close_input(&ic);
		return false;
	}

	bool any = false;
	for (unsigned i = 0; i < ic->nb_streams; i++)
		any = any || is_copyable_stream(ic->streams[i]->codecpar);
	if (!any) {
		blog(LOG_WARNING, "media_remux: '%s' has no audio or video stream", in_filename);
		avformat_close_input(&ic);
		return false;
	}

	struct media_remux_job *j = bzalloc(sizeof(*j));
	j->ifmt_ctx = ic;
	j->ofmt = ofmt;
	j->out_path = bstrdup(out_filename);
	j->in_size = os_get_file_size(in_filename);
	j->stream_map = bzalloc(sizeof(int) * ic->nb_streams);
	*job = j;
	return true;
}

/* Temporary files are "<target>.remux.part" or "<target>.remux.<n>.part"; while a job writes one it holds an
 * exclusive lock on it, which the system drops when the process ends however it ends. */
static const char temp_suffix[] = ".remux.part";

/* Whether `name` is that of a job's temporary file: a target name, then ".remux.part" or ".remux.<digits>.part". */
static bool is_temp_name(const char *name)
{
	const char *mark = NULL;
	for (const char *p = strstr(name, ".remux."); p; p = strstr(p + 1, ".remux."))
		mark = p;
	if (!mark || mark == name)
		return false;
	const char *rest = mark + 7;
	if (strcmp(rest, "part") == 0)
		return true;
	const char *digit = rest;
	while (*digit >= '0' && *digit <= '9')
		digit++;
	return digit > rest && strcmp(digit, ".part") == 0;
}

/* Whether `path` still names the file open as `fd`. */
static bool same_file(int fd, const char *path)
{
	struct stat open_st, path_st;
	return fstat(fd, &open_st) == 0 && lstat(path, &path_st) == 0 && open_st.st_dev == path_st.st_dev &&
	       open_st.st_ino == path_st.st_ino;
}

/* Reserves a temporary name beside the target that no other file holds, so a failed run never removes a file
 * it did not create, and locks it (*lock_fd, the caller closes it after the file is renamed or removed); caller
 * frees the name. */
static char *reserve_temp_path(const char *target, int *lock_fd)
{
	struct dstr path = {0};
	for (int i = 0; i < 1000; i++) {
		if (i == 0)
			dstr_printf(&path, "%s%s", target, temp_suffix);
		else
			dstr_printf(&path, "%s.remux.%d.part", target, i);
		int fd = open(path.array, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
		if (fd < 0) {
			if (errno != EEXIST)
				break;
			continue;
		}
		/* A clean-up elsewhere may take a file in the moment before it is locked: then try another name. */
		if (flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, path.array)) {
			*lock_fd = fd;
			return path.array;
		}
		close(fd);
	}
	dstr_free(&path);
	return NULL;
}

size_t media_remux_remove_leftovers(const char *folder)
{
	DIR *dir = folder && *folder ? opendir(folder) : NULL;
	if (!dir)
		return 0;
	size_t removed = 0;
	struct dstr path = {0};
	struct dirent *entry;
	while ((entry = readdir(dir)) != NULL) {
		if (!is_temp_name(entry->d_name))
			continue;
		dstr_printf(&path, "%s/%s", folder, entry->d_name);
		struct stat st;
		if (lstat(path.array, &st) != 0 || !S_ISREG(st.st_mode))
			continue;
		int fd = open(path.array, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0)
			continue;
		/* A file whose lock can be taken belongs to a job that is no longer running. */
		if (flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, path.array) && unlink(path.array) == 0) {
			blog(LOG_INFO, "media_remux: removed the leftover '%s'", path.array);
			removed++;
		}
		close(fd);
	}
	dstr_free(&path);
	closedir(dir);
	return removed;
}

static bool open_output(struct media_remux_job *job, AVFormatContext **out_ctx, const char *temp_path)
{
	AVFormatContext *ic = job->ifmt_ctx;
	AVFormatContext *oc = NULL;
	int ret = avformat_alloc_output_context2(&oc, job->ofmt, NULL, temp_path);
	if (ret < 0 || !oc)
		return false;
	*out_ctx = oc;

	av_dict_copy(&oc->metadata, ic->metadata, 0);
	int next = 0;
	for (unsigned i = 0; i < ic->nb_streams; i++) {
		AVStream *in = ic->streams[i];
		job->stream_map[i] = -1;
		if (!is_copyable_stream(in->codecpar))
			continue;
		AVStream *out = avformat_new_stream(oc, NULL);
		if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
			return false;
		out->codecpar->codec_tag = 0;
		out->time_base = in->time_base;
		out->disposition = in->disposition;
		out->sample_aspect_ratio = in->sample_aspect_ratio;
		out->avg_frame_rate = in->avg_frame_rate;
		av_dict_copy(&out->metadata, in->metadata, 0);
		job->stream_map[i] = next++;
	}

	for (unsigned i = 0; i < ic->nb_chapters; i++) {
		const AVChapter *in = ic->chapters[i];
		AVChapter *ch = av_mallocz(sizeof(*ch));
		if (!ch)
			return false;
		ch->id = in->id;
		ch->time_base = in->time_base;
		ch->start = in->start;
		ch->end = in->end;
		av_dict_copy(&ch->metadata, in->metadata, 0);
		AVChapter **list = av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(*list));
		if (!list) {
			av_dict_free(&ch->metadata);
			av_free(ch);
			return false;
		}
		oc->chapters = list;
		oc->chapters[oc->nb_chapters++] = ch;
	}

	ret = avio_open(&oc->pb, temp_path, AVIO_FLAG_WRITE);
	if (ret < 0) {
		blog(LOG_WARNING, "media_remux: could not open '%s' for writing: %s", temp_path, av_err2str(ret));
		return false;
	}
	ret = avformat_write_header(oc, NULL);
	if (ret < 0) {
		blog(LOG_WARNING, "media_remux: could not write the header of '%s': %s", job->out_path,
		     av_err2str(ret));
		return false;
	}
	return true;
}

static float packet_progress(const struct media_remux_job *job, const AVPacket *pkt)
{
	AVFormatContext *ic = job->ifmt_ctx;
	int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
	if (ic->duration > 0 && ts != AV_NOPTS_VALUE) {
		int64_t t = av_rescale_q(ts, ic->streams[pkt->stream_index]->time_base, AV_TIME_BASE_Q);
		if (ic->start_time != AV_NOPTS_VALUE)
			t -= ic->start_time;
		float p = (float)((double)t * 100.0 / (double)ic->duration);
		return p < 0.0f ? 0.0f : (p > 100.0f ? 100.0f : p);
	}
	if (job->in_size > 0 && ic->pb) {
		float p = (float)((double)avio_tell(ic->pb) * 100.0 / (double)job->in_size);
		return p < 0.0f ? 0.0f : (p > 100.0f ? 100.0f : p);
	}
	return 0.0f;
}

static void close_output(AVFormatContext *oc)
{
	if (!oc)
		return;
	if (oc->pb)
		avio_closep(&oc->pb);
	avformat_free_context(oc);
}

bool media_remux_job_process(media_remux_job_t *job, media_remux_progress_callback callback, void *data)
{
	if (!job)
		return false;

	/* What killed runs left in the target's folder goes before a new temporary file is made. */
	char *folder = bstrdup(job->out_path);
	char *slash = strrchr(folder, '/');
	if (slash)
		*(slash == folder ? slash + 1 : slash) = 0;
	media_remux_remove_leftovers(slash ? folder : ".");
	bfree(folder);

	int lock_fd = -1;
	char *temp_path = reserve_temp_path(job->out_path, &lock_fd);
	if (!temp_path) {
		blog(LOG_WARNING, "media_remux: no temporary file could be made beside '%s'", job->out_path);
		return false;
	}

	AVFormatContext *oc = NULL;
	bool ok = open_output(job, &oc, temp_path);
	bool cancelled = false;
	float last_percent = 0.0f;
	AVPacket *pkt = av_packet_alloc();
	if (!pkt)
		ok = false;

	if (ok && callback && !callback(data, 0.0f))
		cancelled = true;

	while (ok && !cancelled) {
		int ret = av_read_frame(job->ifmt_ctx, pkt);
		if (ret == AVERROR_EOF)
			break;
		if (ret < 0) {
			blog(LOG_WARNING, "media_remux: reading the input failed: %s", av_err2str(ret));
			ok = false;
			break;
		}
		int out_idx = job->stream_map[pkt->stream_index];
		if (out_idx < 0) {
			av_packet_unref(pkt);
			continue;
		}

		/* Audio and video are interleaved in chunks, so a packet may lie behind the one before it. */
		float percent = packet_progress(job, pkt);
		if (percent < last_percent)
			percent = last_percent;
		last_percent = percent;
		AVStream *in = job->ifmt_ctx->streams[pkt->stream_index];
		AVStream *out = oc->streams[out_idx];
		/* The copy starts at 0 like the recording did; transport streams begin at an arbitrary clock value,
		 * which would otherwise become silence and a frozen picture before the first frame. */
		if (job->ifmt_ctx->start_time != AV_NOPTS_VALUE) {
			int64_t offset = av_rescale_q(job->ifmt_ctx->start_time, AV_TIME_BASE_Q, in->time_base);
			if (pkt->pts != AV_NOPTS_VALUE)
				pkt->pts -= offset;
			if (pkt->dts != AV_NOPTS_VALUE)
				pkt->dts -= offset;
		}
		av_packet_rescale_ts(pkt, in->time_base, out->time_base);
		pkt->stream_index = out_idx;
		pkt->pos = -1;
		ret = av_interleaved_write_frame(oc, pkt);
		av_packet_unref(pkt);
		if (ret < 0) {
			blog(LOG_WARNING, "media_remux: writing '%s' failed: %s", job->out_path, av_err2str(ret));
			ok = false;
			break;
		}
		if (callback && !callback(data, percent))
			cancelled = true;
	}

	if (ok && !cancelled) {
		int ret = av_write_trailer(oc);
		if (ret < 0) {
			blog(LOG_WARNING, "media_remux: finishing '%s' failed: %s", job->out_path, av_err2str(ret));
			ok = false;
		}
	}
	av_packet_free(&pkt);

	if (oc && oc->pb) {
		/* The data must be on disk before the rename makes it the target. */
		avio_flush(oc->pb);
	}
	close_output(oc);

	bool success = ok && !cancelled;
	if (success) {
		int fd = open(temp_path, O_RDONLY | O_CLOEXEC);
		if (fd >= 0) {
			fsync(fd);
			close(fd);
		}
		if (os_rename(temp_path, job->out_path) != 0) {
			blog(LOG_WARNING, "media_remux: could not rename the result to '%s'", job->out_path);
			success = false;
		}
	}
	if (!success)
		os_unlink(temp_path);
	close(lock_fd);
	if (success && callback)
		callback(data, 100.0f);

	bfree(temp_path);
	return success;
}

void media_remux_job_destroy(media_remux_job_t *job)
{
	if (!job)
		return;
	avformat_close_input(&job->ifmt_ctx);
	bfree(job->stream_map);
	bfree(job->out_path);
	bfree(job);
}
