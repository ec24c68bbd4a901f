/*
 * Builds a masked copy of a text by cutting it into URLs and the plain stretches between them. The
 * entry point finds each "://", widens it to the whole URL, and appends first the stretch before
 * it, masked by name, then the URL, masked by its structure, so the original order is kept. The
 * input is never changed, and the result is a new string that the caller frees.
 */
#include "output-internal.h"
#include "util/dstr.h"

#include <ctype.h>
#include <strings.h>

/* Secrets never reach last errors or logs: stream keys in push URLs, URL queries and credentials,
 * "name=value" secrets and bearer tokens are replaced by "****". */

#define MASK "****"

/* NUL counts as an end, so the scans that rely on this stop at the end of the string without a
   length. */
static bool url_end_char(char c)
{
	return c == 0 || isspace((unsigned char)c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

static bool scheme_char(char c)
{
	return isalnum((unsigned char)c) || c == '+' || c == '.' || c == '-';
}

/* Appends the URL text[0..len) masked. */
static void mask_url(struct dstr *out, const char *url, size_t len, size_t scheme_len)
{
	const char *end = url + len;
	const char *auth = url + scheme_len + 3;
	const char *auth_end = auth;
	while (auth_end < end && *auth_end != '/' && *auth_end != '?' && *auth_end != '#')
		auth_end++;

	dstr_ncat(out, url, (size_t)(auth - url));

	/* user:password@host keeps the user only. */
	const char *at = NULL;
	/* The last '@' wins, so a password containing one is hidden whole: "user:a@b@host" becomes
	   "user:****@host". */
	for (const char *p = auth; p < auth_end; p++)
		if (*p == '@')
			at = p;
	if (at) {
		const char *colon = memchr(auth, ':', (size_t)(at - auth));
		if (colon) {
			dstr_ncat(out, auth, (size_t)(colon - auth) + 1);
			dstr_cat(out, MASK);
			dstr_ncat(out, at, (size_t)(auth_end - at));
		} else {
			dstr_ncat(out, auth, (size_t)(auth_end - auth));
		}
	} else {
		dstr_ncat(out, auth, (size_t)(auth_end - auth));
	}

	const char *p = auth_end;
	/* A prefix test, so rtmps is handled the same way. */
	bool rtmp = scheme_len >= 4 && strncasecmp(url, "rtmp", 4) == 0;
	if (rtmp && p < end && *p == '/') {
		/* rtmp://host/app/key: everything after the application is the stream key. */
		const char *app = p + 1;
		const char *app_end = app;
		while (app_end < end && *app_end != '/' && *app_end != '?')
			app_end++;
		dstr_ncat(out, p, (size_t)(app_end - p));
		if (app_end < end && app_end + 1 < end) {
			dstr_cat_ch(out, *app_end);
			dstr_cat(out, MASK);
		} else if (app_end < end) {
			dstr_cat_ch(out, *app_end);
		}
		return;
	}

	const char *query = memchr(p, '?', (size_t)(end - p));
	if (query) {
		dstr_ncat(out, p, (size_t)(query - p) + 1);
		if (query + 1 < end)
			dstr_cat(out, MASK);
	} else {
		dstr_ncat(out, p, (size_t)(end - p));
	}
}

static const char *secret_names[] = {"key",      "streamkey", "stream_key", "streamid",     "passphrase",
				     "password", "passwd",    "pass",       "bearer_token", "token",
				     "secret",   "auth",      NULL};

/* Length of a secret name ending right before `eq` ('=' or ':'), 0 when none. */
static size_t secret_name_before(const char *start, const char *eq)
{
	for (const char **name = secret_names; *name; name++) {
		size_t n = strlen(*name);
		/* Checked before the subtraction below, which would otherwise point before the start of
		   the text. */
		if ((size_t)(eq - start) < n)
			continue;
		const char *begin = eq - n;
		if (strncasecmp(begin, *name, n) != 0)
			continue;
		/* The name must not be the tail of a longer word: "monkey=1" is no match for "key". As '_'
		   blocks too, "stream_key" needs its own entry. */
		if (begin > start && (isalnum((unsigned char)begin[-1]) || begin[-1] == '_'))
			continue;
		return n;
	}
	return 0;
}

/* Masks "name=value" / "name: value" secrets and "Bearer value" outside URLs. */
static char *mask_pairs(const char *text)
{
	struct dstr out = {0};
	dstr_copy(&out, "");
	const char *p = text;
	while (*p) {
		if ((*p == '=' || *p == ':') && secret_name_before(text, p) && p[1] != '/') {
			dstr_cat_ch(&out, *p);
			const char *v = p + 1;
			while (*v == ' ')
				dstr_cat_ch(&out, *v++);
			const char *value_end = v;
			while (!url_end_char(*value_end) && *value_end != '&' && *value_end != ',' && *value_end != ';')
				value_end++;
			if (value_end > v)
				dstr_cat(&out, MASK);
			/* Resumes on the delimiter, so the next pair is examined too: "key=a&pass=b" becomes
			   "key=****&pass=****". */
			p = value_end;
			continue;
		}
		if (strncasecmp(p, "bearer ", 7) == 0 && (p == text || !isalnum((unsigned char)p[-1]))) {
			dstr_ncat(&out, p, 7);
			const char *v = p + 7;
			const char *value_end = v;
			while (!url_end_char(*value_end))
				value_end++;
			if (value_end > v)
				dstr_cat(&out, MASK);
			p = value_end;
			continue;
		}
		dstr_cat_ch(&out, *p++);
	}
	return out.array ? out.array : bstrdup("");
}

char *zoz_output_mask_secrets(const char *text)
{
	if (!text)
		return NULL;
	struct dstr out = {0};
	dstr_copy(&out, "");
	const char *p = text;
	const char *plain = text; /* start of text not yet copied */
	struct dstr plain_part = {0};

	while (*p) {
		const char *sep = strstr(p, "://");
		if (!sep)
			break;
		const char *scheme = sep;
		/* Stops at `plain`, so a scheme never reaches back into a URL already copied. */
		while (scheme > plain && scheme_char(scheme[-1]))
			scheme--;
		/* Without a scheme this is no URL; `plain` stays put, so the skipped text still gets the
		   pair masking later. */
		if (scheme == sep) {
			p = sep + 3;
			continue;
		}
		/* Plain text before the URL gets the pair masking. */
		dstr_ncopy(&plain_part, plain, (size_t)(scheme - plain));
		char *masked = mask_pairs(plain_part.array ? plain_part.array : "");
		dstr_cat(&out, masked);
		bfree(masked);

		const char *url_end = sep + 3;
		while (!url_end_char(*url_end))
			url_end++;
		mask_url(&out, scheme, (size_t)(url_end - scheme), (size_t)(sep - scheme));
		p = plain = url_end;
	}
	/* The tail after the last URL, or the whole text when it has none. */
	char *masked = mask_pairs(plain);
	dstr_cat(&out, masked);
	bfree(masked);
	dstr_free(&plain_part);
	return out.array ? out.array : bstrdup("");
}
