/*
 * Resets the face engine's global state before each test, so that no test sees values left by
 * another. SetUp clears the globals first and creates the render context last; TearDown destroys
 * the engine before that context. StartEngine builds an engine on top and then clears the recorded
 * calls, so CountCalls leaves out those made while starting.
 */
#pragma once

// A fresh face engine state over a resource folder made by the test.

#include "fu-sdk.h"
#include "item-catalogue.hpp"
#include "makeup-nodes.hpp"
#include "nama.hpp"
#include "resource-fixture.hpp"
#include "sticker-holder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vedetest {

class EngineTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fu_standin::Reset();
		theNama.reset();
		resourceRoot = resources.root.string() + "/";
		for (auto &list : categoryBundles)
			list.clear();
		engineEnabled = false;
		engineReady = false;
		engineItemsCreated = false;
		avatarRenderFlags = AvatarRenderFlags();
		currentPropItem = -1;
		makeupExcluded = false;
		lightMakeupActive = false;
		currentCategory = previousCategory = -999;
		currentPropCategory = -1;
		makeupBoundItem = -1;
		customizeMode = false;
		selectedItemName.clear();
		stickerHolder.reset();
		keyColor.colors.clear();
		fuStandinCreateContext();
	}

	void TearDown() override
	{
		theNama.reset();
		fuStandinDestroyContext();
		resourceRoot.clear();
	}

	/* A set-up engine as the worker leaves it before its loop. */
	Nama &StartEngine()
	{
		theNama = std::make_unique<Nama>();
		engineEnabled = true;
		// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
		// method returns a reference.
		EXPECT_TRUE(theNama->Init());
		FillCatalogue();
		PrepareKeyColor();
		fu_standin::ClearCalls();
		return *theNama;
	}

	// An empty `name` matches any call of that kind.
	static int CountCalls(const std::string &call, const std::string &name = std::string())
	{
		const auto calls = fu_standin::Calls();
		return (int)std::count_if(calls.begin(), calls.end(), [&](const fu_standin::Call &c) {
			return c.call == call && (name.empty() || c.name == name);
		});
	}

	ResourceFolder resources;
};

} // namespace vedetest
