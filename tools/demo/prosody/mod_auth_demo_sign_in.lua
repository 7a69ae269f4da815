-- Sign-in of the demo's XMPP server: the accounts as internal_hashed keeps
-- them, and the other names an account signs in with, which the demo's REST
-- stand-in lists in the file of the option "sign_in_names", one a line:
-- the name, a tab, the account, a tab, and the code that signs in under that
-- name (empty: the account's own password). A bound phone number or e-mail
-- address signs in with the password, "#" and a phone number with the
-- verification code sent to it. A session signed in by another name is the
-- account's own. A name listed without an account signs in no more (an
-- account's own number or address that it unbound).

module:depends("auth_internal_hashed");

local new_sasl = require "util.sasl".new;
local saslprep = require "util.encodings".stringprep.saslprep;
local secure_equals = require "util.hashes".equals;

local names_file = module:get_option_string("sign_in_names");

local accounts;
for _, provider in ipairs(module:get_host_items("auth-provider")) do
	if provider.name == "internal_hashed" then accounts = provider; end
end
assert(accounts, "the internal_hashed accounts are not loaded");

-- The account and the code of a listed name; nothing when it is not listed.
local function listed(name)
	local file = names_file and io.open(names_file, "r");
	if not file then return nil; end
	for line in file:lines() do
		local listed_name, account, code = line:match("^([^\t]+)\t([^\t]*)\t([^\t]*)$");
		if listed_name == name then
			file:close();
			return account, code;
		end
	end
	file:close();
	return nil;
end

local provider = { name = (module.name:gsub("^auth_", "")) };

for _, operation in ipairs { "test_password", "set_password", "user_exists", "users", "create_user", "delete_user" } do
	provider[operation] = function (...) return accounts[operation](...); end
end

function provider.get_sasl_handler()
	-- PLAIN only: the listed names have no stored keys of their own.
	return new_sasl(module.host, {
		plain_test = function (sasl, username, password)
			local account, code = listed(username);
			if not account then
				return accounts.test_password(username, password) == true, true;
			end
			local ok;
			if account == "" then
				ok = false;
			elseif code ~= "" then
				ok = secure_equals(saslprep(password) or "", code);
			else
				ok = accounts.test_password(account, password) == true;
			end
			if ok then sasl.username = account; end
			return ok, true;
		end,
	});
end

module:provides("auth", provider);
