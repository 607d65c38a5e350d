-- The results page's accounts, sessions, sign-in failures and access log.
-- The page's service logs in as a role of its own, a member of qervo_page:
-- it reads the tests as a viewer, checks passwords, keeps sessions and may
-- only add to the access log, never change or remove what it holds.
-- Accounts are made by the site's administrator (qervo-central add-page-user).
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qervo_page') THEN
        CREATE ROLE qervo_page NOLOGIN;
    END IF;
END $$;
GRANT qervo_viewer TO qervo_page;

-- One person who may sign in to the page. The password is kept only as a
-- salted slow hash: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
CREATE TABLE qervo.page_account (
    name text PRIMARY KEY CHECK (length(name) BETWEEN 1 AND 64),
    password_hash text NOT NULL CHECK (password_hash LIKE 'pbkdf2-sha256$%'),
    created_at timestamptz NOT NULL DEFAULT now()
);

-- A signed-in browser: the SHA-256 of its cookie's random token (the token
-- itself is never stored) and when the session ends.
CREATE TABLE qervo.page_session (
    token_hash bytea PRIMARY KEY,
    account text NOT NULL REFERENCES qervo.page_account (name) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    expires_at timestamptz NOT NULL
);
CREATE INDEX page_session_expiry_idx ON qervo.page_session (expires_at);

-- Failed sign-ins by name, for throttling guesses.
CREATE TABLE qervo.page_login_failure (
    name text NOT NULL,
    failed_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX page_login_failure_name_idx ON qervo.page_login_failure (name, failed_at);

-- Every view of results: who, when, what (list, new, chart, photo, csv) and
-- with which filter or test.
CREATE TABLE qervo.page_access (
    id bigserial PRIMARY KEY,
    account text NOT NULL,
    at timestamptz NOT NULL DEFAULT now(),
    what text NOT NULL,
    filter jsonb NOT NULL
);
CREATE INDEX page_access_at_idx ON qervo.page_access (at);

GRANT SELECT ON qervo.page_account TO qervo_page;
GRANT SELECT, INSERT, DELETE ON qervo.page_session TO qervo_page;
GRANT SELECT, INSERT, DELETE ON qervo.page_login_failure TO qervo_page;
GRANT INSERT ON qervo.page_access TO qervo_page;
GRANT USAGE ON SEQUENCE qervo.page_access_id_seq TO qervo_page;
