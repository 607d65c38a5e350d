-- Roles of the results page's accounts, their second factor, the accounts an
-- administrator disables, and the log of every administrator's action.
--
-- An account that existed before roles becomes a reviewer: it was made to see
-- the readings, photos and CSV, and a reviewer keeps exactly that (its next
-- sign-in asks it to enrol a one-time password). New accounts name their role.
ALTER TABLE qervo.page_account
    ADD COLUMN role text NOT NULL DEFAULT 'reviewer'
        CHECK (role IN ('admin', 'reviewer', 'supervisor', 'auditor')),
    ADD COLUMN disabled boolean NOT NULL DEFAULT false;
ALTER TABLE qervo.page_account ALTER COLUMN role DROP DEFAULT;

-- An account's time-based one-time password: its secret sealed with a key
-- derived from the account's password (AES-256-GCM under PBKDF2-HMAC-SHA256,
-- "aes-256-gcm$<iterations>$<salt hex>$<nonce hex>$<sealed hex>"), so the
-- database alone never gives the secret. Confirmed once the owner signed in
-- with a code of it; last_step is the newest 30-second step a code was
-- accepted for: no code of that step or an older one is taken again.
CREATE TABLE qervo.page_totp (
    account text PRIMARY KEY REFERENCES qervo.page_account (name) ON DELETE CASCADE,
    sealed_secret text NOT NULL CHECK (sealed_secret LIKE 'aes-256-gcm$%'),
    confirmed boolean NOT NULL DEFAULT false,
    last_step bigint NOT NULL DEFAULT 0,
    created_at timestamptz NOT NULL DEFAULT now()
);

-- Recovery codes, each the SHA-256 of a random 80-bit code; a used one is deleted.
CREATE TABLE qervo.page_recovery_code (
    account text NOT NULL REFERENCES qervo.page_account (name) ON DELETE CASCADE,
    code_hash bytea NOT NULL,
    PRIMARY KEY (account, code_hash)
);

-- Every action of an administrator on the page: who, when, what, on which
-- account, and its details (never a password or a secret). Kept as written.
CREATE TABLE qervo.page_admin_log (
    id bigserial PRIMARY KEY,
    at timestamptz NOT NULL DEFAULT now(),
    account text NOT NULL,
    action text NOT NULL,
    target text NOT NULL,
    detail jsonb NOT NULL
);
CREATE INDEX page_admin_log_at_idx ON qervo.page_admin_log (at);

CREATE FUNCTION qervo.refuse_page_log_change() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'the page''s logs are kept as written'
        USING ERRCODE = 'insufficient_privilege';
END $$;
CREATE TRIGGER page_admin_log_kept BEFORE UPDATE OR DELETE ON qervo.page_admin_log
    FOR EACH ROW EXECUTE FUNCTION qervo.refuse_page_log_change();
CREATE TRIGGER page_admin_log_not_truncated BEFORE TRUNCATE ON qervo.page_admin_log
    FOR EACH STATEMENT EXECUTE FUNCTION qervo.refuse_page_log_change();
CREATE TRIGGER page_access_kept BEFORE UPDATE OR DELETE ON qervo.page_access
    FOR EACH ROW EXECUTE FUNCTION qervo.refuse_page_log_change();
CREATE TRIGGER page_access_not_truncated BEFORE TRUNCATE ON qervo.page_access
    FOR EACH STATEMENT EXECUTE FUNCTION qervo.refuse_page_log_change();

-- What the testing programme adds to the page. Each answers nothing here; the
-- programme's migration replaces them (CREATE OR REPLACE, same signature) once
-- its cases and device checks are stored, and the page shows what they give.
--
-- The tests of the given keys (station, test time in seconds, subject ID,
-- arrays in parallel) whose positive waits for its confirmation test.
CREATE FUNCTION qervo.page_awaiting_confirmation(
    p_stations text[], p_test_times bigint[], p_subject_ids text[])
RETURNS TABLE (station text, test_time bigint, subject_id text)
LANGUAGE sql STABLE AS $$ SELECT NULL::text, NULL::bigint, NULL::text WHERE false $$;
-- The cases of one person, newest first.
CREATE FUNCTION qervo.page_person_cases(p_subject_id text)
RETURNS TABLE (opened_at timestamptz, station text, state text, detail text)
LANGUAGE sql STABLE AS $$
    SELECT NULL::timestamptz, NULL::text, NULL::text, NULL::text WHERE false $$;
-- Confirmation tests of a period, per day (the site's) and station.
CREATE FUNCTION qervo.page_report_confirmations(p_from timestamptz, p_to timestamptz)
RETURNS TABLE (day text, station text, confirmations bigint, confirmed_positive bigint)
LANGUAGE sql STABLE AS $$
    SELECT NULL::text, NULL::text, NULL::bigint, NULL::bigint WHERE false $$;
-- Checks of the analyzers against a reference within a period.
CREATE FUNCTION qervo.page_report_device_checks(p_from timestamptz, p_to timestamptz)
RETURNS TABLE (checked_at timestamptz, station text, device text, outcome text)
LANGUAGE sql STABLE AS $$
    SELECT NULL::timestamptz, NULL::text, NULL::text, NULL::text WHERE false $$;

-- An administrator's actions on the accounts, the one way the page's
-- service changes them: each checks that the acting account is an enabled
-- admin, and writes the admin log's row with the change, so no change is
-- made without its row whatever the service does. True when done; false when
-- the account named is missing (or, for a new one, already there).
CREATE FUNCTION qervo.check_page_admin(p_admin text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, qervo AS $$
BEGIN
    IF NOT EXISTS (SELECT FROM qervo.page_account
                   WHERE name = p_admin AND role = 'admin' AND NOT disabled) THEN
        RAISE EXCEPTION 'permission denied: % is no enabled admin of the page', p_admin
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END $$;

CREATE FUNCTION qervo.page_admin_create(p_admin text, p_name text, p_hash text, p_role text)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_page_admin(p_admin);
    INSERT INTO qervo.page_account (name, password_hash, role) VALUES (p_name, p_hash, p_role)
        ON CONFLICT (name) DO NOTHING;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    INSERT INTO qervo.page_admin_log (account, action, target, detail)
        VALUES (p_admin, 'create', p_name, jsonb_build_object('role', p_role));
    RETURN true;
END $$;

CREATE FUNCTION qervo.page_admin_set_disabled(p_admin text, p_name text, p_disabled boolean)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_page_admin(p_admin);
    UPDATE qervo.page_account SET disabled = p_disabled WHERE name = p_name;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    IF p_disabled THEN
        DELETE FROM qervo.page_session WHERE account = p_name;
    END IF;
    INSERT INTO qervo.page_admin_log (account, action, target, detail)
        VALUES (p_admin, CASE WHEN p_disabled THEN 'disable' ELSE 'enable' END, p_name, '{}');
    RETURN true;
END $$;

-- A new password; the sessions, one-time password and recovery codes go.
CREATE FUNCTION qervo.page_admin_reset(p_admin text, p_name text, p_hash text)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_page_admin(p_admin);
    UPDATE qervo.page_account SET password_hash = p_hash WHERE name = p_name;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    DELETE FROM qervo.page_session WHERE account = p_name;
    DELETE FROM qervo.page_totp WHERE account = p_name;
    DELETE FROM qervo.page_recovery_code WHERE account = p_name;
    INSERT INTO qervo.page_admin_log (account, action, target, detail)
        VALUES (p_admin, 'reset', p_name, '{}');
    RETURN true;
END $$;

REVOKE ALL ON FUNCTION qervo.check_page_admin(text),
    qervo.page_admin_create(text, text, text, text),
    qervo.page_admin_set_disabled(text, text, boolean),
    qervo.page_admin_reset(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.page_admin_create(text, text, text, text),
    qervo.page_admin_set_disabled(text, text, boolean),
    qervo.page_admin_reset(text, text, text) TO qervo_page;
GRANT SELECT, INSERT, UPDATE, DELETE ON qervo.page_totp, qervo.page_recovery_code TO qervo_page;
GRANT SELECT ON qervo.page_admin_log TO qervo_page;
GRANT SELECT ON qervo.page_access TO qervo_page;
