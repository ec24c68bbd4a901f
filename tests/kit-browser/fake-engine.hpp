/*
 * Lets a test read back, as text, what was asked of each page. FakeEngine hands out FakeBrowser
 * objects and keeps a shared reference to each in made, so a log can still be read after the
 * source has dropped its browser. Every override of FakeBrowser except GetClient and ClearClient
 * adds one line to the log through Note, and Log returns a copy taken under the same lock. Nothing
 * here calls the client by itself; a test that wants a page event has to send it through the
 * client member.
 */
#pragma once

/* A browser engine that makes no pages: it records what the kit sources ask of each page, in order. */

#include "browser-engine.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeBrowser : public kit::Browser {
public:
	FakeBrowser(int id, kit::BrowserParams params, std::shared_ptr<kit::BrowserClient> client)
	    : id(id), params(std::move(params)), client(std::move(client))
	{
	}

	std::shared_ptr<kit::BrowserClient> GetClient() override { return client; }
	void ClearClient() override { client.reset(); }
	void WasResized() override { Note("resized"); }
	void WasHidden(bool hidden) override { Note(hidden ? "hidden" : "shown"); }
	void Invalidate() override { Note("invalidate"); }
	void SetFrameRate(int fps) override { Note("fps " + std::to_string(fps)); }
	void SetAudioMuted(bool muted) override { Note(muted ? "muted" : "unmuted"); }
	void SetFocus(bool focus) override { Note(focus ? "focus" : "blur"); }
	void SendKeyEvent(const kit::KeyEvent &event) override
	{
		// Indexed by the event's type, so the order has to match the enumeration's values 0 to 2.
		// An event of type 2 with key code 65 and character 97 is logged as "key char code 65 char
		// 97".
		static const char *const types[] = {"raw-key-down", "key-up", "char"};
		Note(std::string("key ") + types[(int)event.type] + " code " + std::to_string(event.windows_key_code) +
		     " char " + std::to_string((int)event.character));
	}
	void SendMouseClick(const kit::MouseEvent &e, int button, bool up, int count) override
	{
		Note("click " + std::to_string(e.x) + "," + std::to_string(e.y) + " button " + std::to_string(button) +
		     (up ? " up " : " down ") + std::to_string(count));
	}
	void SendMouseMove(const kit::MouseEvent &e, bool leave) override
	{
		Note("move " + std::to_string(e.x) + "," + std::to_string(e.y) + (leave ? " leave" : ""));
	}
	void SendMouseWheel(const kit::MouseEvent &e, int dx, int dy) override
	{
		Note("wheel " + std::to_string(dx) + "," + std::to_string(dy) + " at " + std::to_string(e.x));
	}
	void ReloadIgnoreCache() override { Note("reload"); }
	void SendPageMessage(const std::string &name, const nlohmann::json &args) override
	{
		Note("message " + name + " " + args.dump());
	}
	void RunScript(const std::string &script) override { Note("script " + script); }
	void Close() override
	{
		Note("close");
		closed = true;
	}

	std::vector<std::string> Log()
	{
		std::lock_guard<std::mutex> guard(lock);
		return log;
	}

	const int id;
	const kit::BrowserParams params;
	std::shared_ptr<kit::BrowserClient> client;
	bool closed = false;

private:
	void Note(const std::string &entry)
	{
		std::lock_guard<std::mutex> guard(lock);
		log.push_back(entry);
	}
	std::mutex lock;
	std::vector<std::string> log;
};

class FakeEngine : public kit::BrowserEngine {
public:
	std::shared_ptr<kit::Browser> CreateBrowser(const kit::BrowserParams &params,
						    std::shared_ptr<kit::BrowserClient> client) override
	{
		// The id is taken before the browser is added, so ids start at 1 and browser n is made[n -
		// 1].
		auto browser = std::make_shared<FakeBrowser>((int)made.size() + 1, params, std::move(client));
		made.push_back(browser);
		return browser;
	}
	void Shutdown() override {}

	std::vector<std::shared_ptr<FakeBrowser>> made;
};
