/*
 * Helpers with no state of their own: splitting push URLs, listing local addresses and copying
 * encoder facts into FLV metadata. A successful split hands the caller two allocated strings,
 * which go back through the matching free function. The two metadata functions write different
 * fields of the same struct, so one struct can be passed to both in either order.
 */
#include "output-util.h"
#include "util/bmem.h"
#include "util/dstr.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

bool output_util_split_url(const char *url, struct url_parts *parts)
{
	/* Cleared before any check, so a rejected URL leaves null strings and zero offsets instead of
	   stale values. */
	memset(parts, 0, sizeof(*parts));
	size_t scheme;
	if (strncasecmp(url, "rtmp://", 7) == 0)
		scheme = 7;
	else if (strncasecmp(url, "rtmps://", 8) == 0)
		scheme = 8;
	else
		return false;

	const char *h = url + scheme;
	const char *host_end;
	const char *host_begin = h;
	size_t host_len;
	if (*h == '[') {
		const char *close = strchr(h, ']');
		if (!close)
			return false;
		host_begin = h + 1;
		host_len = (size_t)(close - host_begin);
		host_end = close + 1;
	} else {
		host_len = strcspn(h, ":/?#");
		host_end = h + host_len;
	}
	if (!host_len)
		return false;
	const char *path = host_end + strcspn(host_end, "/");
	if (*path != '/' || !path[1])
		return false;
	if (*host_end == ':') {
		const char *port = host_end + 1;
		size_t digits = strspn(port, "0123456789");
		/* The digits must run right up to the path, so "host:/app" and "host:19x/app" both fail. */
		if (!digits || port + digits != path)
			return false;
	} else if (host_end != path) {
		return false;
	}

	parts->host = bstrdup_n(host_begin, host_len);
	parts->host_port = bstrdup_n(h, (size_t)(path - h));
	parts->host_begin = scheme;
	parts->host_end = (size_t)(host_end - url);
	return true;
}

void output_util_free_url(struct url_parts *parts)
{
	bfree(parts->host);
	bfree(parts->host_port);
	memset(parts, 0, sizeof(*parts));
}

void output_util_add_local_addresses(zoz_property_t *p)
{
	struct ifaddrs *list = NULL;
	if (getifaddrs(&list) != 0)
		return;
	for (struct ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
		if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP))
			continue;
		int family = ifa->ifa_addr->sa_family;
		if (family != AF_INET && family != AF_INET6)
			continue;
		socklen_t len = family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
		char addr[NI_MAXHOST];
		if (getnameinfo(ifa->ifa_addr, len, addr, sizeof(addr), NULL, 0, NI_NUMERICHOST) != 0)
			continue;
		/* Link-local IPv6 addresses carry a scope suffix and cannot be bound without it; skip them. */
		if (strchr(addr, '%'))
			continue;
		struct dstr name = {0};
		dstr_printf(&name, "%s (%s)", ifa->ifa_name, addr);
		zoz_property_list_add_string(p, name.array, addr);
		dstr_free(&name);
	}
	freeifaddrs(list);
}

static int settings_kbps(zoz_encoder_t *enc)
{
	zoz_data_t *s = zoz_encoder_get_settings(enc);
	int kbps = s ? (int)zoz_data_get_int(s, "bitrate") : 0;
	zoz_data_release(s);
	return kbps;
}

void output_util_video_meta(zoz_encoder_t *enc, struct flv_meta *meta)
{
	meta->width = zoz_encoder_get_width(enc);
	meta->height = zoz_encoder_get_height(enc);
	video_t *video = zoz_encoder_video(enc);
	const struct video_output_info *info = video ? video_output_get_info(video) : NULL;
	uint32_t divisor = zoz_encoder_get_frame_rate_divisor(enc);
	/* 60000/1001 with a divisor of 2 gives about 29.97. Without video info, fps keeps the value
	   the caller put there. */
	if (info && info->fps_den)
		meta->fps = (double)info->fps_num / ((double)info->fps_den * (divisor ? divisor : 1));
	meta->video_kbps = settings_kbps(enc);
}

void output_util_audio_meta(zoz_encoder_t *enc, struct flv_meta *meta)
{
	meta->sample_rate = zoz_encoder_get_sample_rate(enc);
	audio_t *audio = zoz_encoder_audio(enc);
	meta->channels = audio ? (uint32_t)audio_output_get_channels(audio) : 2;
	meta->audio_kbps = settings_kbps(enc);
}
